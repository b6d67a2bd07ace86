#pragma once

// Simulated monitors for the monitor-model tests: a private back end over the fixture sim file
// (time scale 0, so nothing sleeps), the monitor's channel and its trace as text.

#include "monitorinfo.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"
#include "vcpchannel.h"
#include "xdispatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSettings>
#include <QStringList>

#include <memory>

class SimMonitors
{
public:
    // A relative `file` is one of the test's data folder.
    explicit SimMonitors(const QString &file = QStringLiteral("monitors_sim.json"))
        : m_backend(std::make_unique<SimBackend>(QDir::isAbsolutePath(file)
                ? file
                : qEnvironmentVariable("LV_TEST_DATA_DIR") + u'/' + file))
    {
        m_infos = m_backend->enumerate();
    }

    MonitorInfoPtr info(const QString &connector) const
    {
        for (const MonitorInfoPtr &info : m_infos) {
            if (info->osMonitorID() == connector)
                return info;
        }
        return {};
    }

    // The channel of the connector with its trace switched on and empty; null for a monitor
    // without DDC/CI, which has no channel.
    QSharedPointer<VcpChannel> tracedChannel(const QString &connector) const
    {
        QSharedPointer<VcpChannel> channel = m_backend->channel(connector);
        if (channel) {
            channel->setTraceEnabled(true);
            channel->clearTrace();
        }
        return channel;
    }

    static QString wire(const QSharedPointer<VcpChannel> &channel, const void *caller)
    {
        return channel ? wire(channel->trace(), caller) : QString();
    }

    SimBackend *backend() const { return m_backend.get(); }
    SimMonitor *monitor(const QString &connector) const
    {
        return m_backend->monitor(connector).get();
    }

    // "r10=35/50 w10=25 r12!" from a trace; `caller` keeps only that caller's entries.
    static QString wire(const QList<VcpChannel::TraceEntry> &trace, const void *caller = nullptr)
    {
        QStringList out;
        for (const VcpChannel::TraceEntry &e : trace) {
            if (caller && e.caller != caller)
                continue;
            QString text = QStringLiteral("%1%2")
                               .arg(QChar(e.write ? u'w' : u'r'))
                               .arg(e.code, 2, 16, QLatin1Char('0'));
            if (e.ok) {
                text += u'=' + QString::number(e.value);
                if (!e.write)
                    text += u'/' + QString::number(e.maximum);
            } else {
                text += u'!';
            }
            out.append(text);
        }
        return out.join(u' ');
    }

private:
    std::unique_ptr<SimBackend> m_backend;
    QList<MonitorInfoPtr> m_infos;
};

// Holds the monitor's queue until opened, so that what a call queues is seen unrun.
class QueueGate
{
public:
    explicit QueueGate(const QSharedPointer<XDispatch> &queue)
    {
        // The task shares the semaphores: it may still be inside acquire() when the gate is gone.
        queue->post(nullptr, QString(), [state = m_state] {
            state->entered.release();
            state->open.acquire();
        });
        m_state->entered.acquire();
    }
    ~QueueGate() { open(); }
    void open()
    {
        if (!m_opened) {
            m_opened = true;
            m_state->open.release();
        }
    }

private:
    struct State
    {
        QSemaphore entered;
        QSemaphore open;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    bool m_opened = false;
};

// Writes the sim file `file` to `target` with the monitor of `model` on `connector`: an X
// server's output, so that the desktop layer finds the monitor's screen. The number of monitors
// written, or -1 when `file` could not be read or `target` written.
inline int writeSimFileOnConnector(
    const QString &file, const QString &model, const QString &connector, const QString &target)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray monitors = root.value(QStringLiteral("monitors")).toArray();
    for (qsizetype i = 0; i < monitors.size(); ++i) {
        QJsonObject monitor = monitors.at(i).toObject();
        if (monitor.value(QStringLiteral("model")).toString() == model) {
            monitor.insert(QStringLiteral("connector"), connector);
            monitors.replace(i, monitor);
        }
    }
    root.insert(QStringLiteral("monitors"), monitors);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(root).toJson()) < 0)
        return -1;
    return int(monitors.size());
}

// Settings of the test's own (private HOME): cleared before each test that uses them.
inline void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}
