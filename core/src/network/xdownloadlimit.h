#pragma once

#include "torvel_export.h"

#include <QJsonObject>
#include <QObject>

#include <functional>
#include <memory>

class XDownloadLimitPrivate;

/*
 * The user's rules for background downloads, stored as one JSON object under the setting
 * "DownloadLimit/setting": daily windows in which downloads may run at all, and a highest
 * average rate that applies all day or inside one daily window.
 *
 * Rates are in bytes per millisecond (that is, thousands of bytes per second), although the
 * accessor keeps its historical name bytesPerSec(); 0 means unlimited.
 *
 * Windows are times of day, [start, end) in ms since midnight. A window whose end is before
 * its start spans midnight (22:00 to 06:00 is the night).
 *
 * The object lives on the network thread, where its boundary timer runs; loadSetting() and
 * updateBytesPerSec() must be called there. The queries may be called from any thread.
 */
class TORVEL_EXPORT XDownloadLimit : public QObject
{
    Q_OBJECT

public:
    // Returns the time of day in ms since midnight.
    using Clock = std::function<int()>;

    explicit XDownloadLimit(QObject *parent = nullptr);
    ~XDownloadLimit() override;

    // Replaces the rules by the stored setting; with nothing usable stored, nothing changes.
    void loadSetting();
    // Replaces all rules by the object, then updates the rate in force.
    void loadSetting(const QJsonObject &setting);
    // Stores the object (compact JSON) without applying it. Any thread.
    void saveSetting(const QJsonObject &setting);

    // Recomputes the rate in force and arms the timer for the next boundary of the limit window.
    void updateBytesPerSec();

    // 0 when downloads may run now, else the ms until the next download window opens.
    qint64 delayToStart() const;
    // -1 outside the download windows; else the ms (0, or 10 to 1000) by which a download that
    // received `bytes` in `elapsedMs` should defer its next read to stay under the rate.
    qint64 delayToRead(qint64 elapsedMs, qint64 bytes) const;
    // The rate in force in bytes per millisecond; 0 when unlimited.
    qint64 bytesPerSec() const;

    // The free space in bytes that downloads leave on their target volume. Any thread.
    static qint64 reservedStorageSpace();

    // Replaces the time-of-day source (tests); an empty clock restores the system clock.
    void setClock(Clock clock);

Q_SIGNALS:
    void settingChanged();
    void bytesPerSecChanged();

private:
    std::unique_ptr<XDownloadLimitPrivate> const d;
};
