#pragma once

#include "monitorbackend.h"

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>

class SimMonitor;
class VcpChannel;

// Simulated monitors from a sim file ("version": 1). One back end per file and process, so every
// manager and model that uses the file sees the same monitors through the same channels.
// A file that is not a regular file or is larger than MaxFileBytes, does not parse, has another
// version, a bad entry or timing beyond its bounds (VcpChannel::MaxPacingMs,
// VcpChannel::MaxTimeScale) gives no monitors and the reason, naming the place (errorString(), for
// the caller to say; the log gets it as information, with the file). The time scale
// (LUMIVANE_SIM_TIME_SCALE, else the file's own) is fixed when the file is loaded.
//
// With LUMIVANE_SIM_STATE naming a file, the monitors' state is written there as a sim file after
// each write over the bus (and once at load), so that a tool outside the process reads what the
// monitors hold: `lvmonctl --sim STATE get CONNECTOR CODE`.
class MONITOR_AUTOTEST_EXPORT SimBackend : public MonitorBackend
{
public:
    static constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;

    // The process-wide back end of `fileName` (a path or a ":/" resource), loaded on first use.
    static QSharedPointer<SimBackend> forFile(const QString &fileName);
    // The sim file shipped with the library.
    static QString defaultFile();

    explicit SimBackend(const QString &fileName);
    ~SimBackend() override;

    QString name() const override;
    QList<MonitorInfoPtr> enumerate() override;

    QString fileName() const;
    // False when the file gave no monitors because it is not valid.
    bool isValid() const;
    // Why the file is not valid: the place in it and what is wrong there ("file: not a regular
    // file", "offset 12: unterminated object"); empty for a valid file.
    QString errorString() const;
    // The simulated monitor on `connector`, plugged or not; null when the file has none.
    std::shared_ptr<SimMonitor> monitor(const QString &connector) const;
    QSharedPointer<VcpChannel> channel(const QString &connector) const;

private:
    struct Entry
    {
        std::shared_ptr<SimMonitor> monitor;
        QSharedPointer<MonitorHandle> handle;
    };

    bool load();
    // The sim file with each listed code's and the colour mode's current values.
    void writeState();

    QString m_fileName;
    bool m_valid = false;
    QString m_error;
    QList<Entry> m_entries;
    QJsonObject m_document;
    QString m_statePath;
    QMutex m_stateMutex;
};
