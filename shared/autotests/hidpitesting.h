#pragma once

// The desktop's HiDPI per monitor, recorded behind the platform's seam for the tests.

#include "lvplatform.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <utility>

// A desktop with HiDPI per monitor behind the platform's seam: its state per connector, whether
// it takes a change, and every call as "get DP-5" or "set DP-5 true". Any thread.
class HiDPIDesktop
{
public:
    HiDPIDesktop()
    {
        LvPlatform::setHiDPISource({[this](const MonitorInfoPtr &monitor) {
                                        QMutexLocker lock(&m_mutex);
                                        m_calls << QStringLiteral("get ") + monitor->osMonitorID();
                                        return m_on.value(monitor->osMonitorID());
                                    },
            [this](const MonitorInfoPtr &monitor, bool on) {
                QMutexLocker lock(&m_mutex);
                m_calls << QStringLiteral("set %1 %2")
                               .arg(monitor->osMonitorID(),
                                   on ? QLatin1String("true") : QLatin1String("false"));
                if (m_accepts)
                    m_on.insert(monitor->osMonitorID(), on);
                return m_accepts;
            }});
    }
    ~HiDPIDesktop() { LvPlatform::setHiDPISource({}); }

    void setOn(const QString &connector, bool on)
    {
        QMutexLocker lock(&m_mutex);
        m_on.insert(connector, on);
    }
    void setAccepts(bool accepts)
    {
        QMutexLocker lock(&m_mutex);
        m_accepts = accepts;
    }
    QStringList takeCalls()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_calls, {});
    }

private:
    Q_DISABLE_COPY_MOVE(HiDPIDesktop)
    QMutex m_mutex;
    QHash<QString, bool> m_on;
    bool m_accepts = true;
    QStringList m_calls;
};
