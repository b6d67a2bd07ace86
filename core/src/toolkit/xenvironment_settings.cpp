#include "xenvironment.h"

#include "xplatform.h"
#include "xqml.h"
#include "xsettingsformat.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Whether every key reached the sealed file on disk: read back apart from QSettings' cache.
bool isStored(const QString &path, const QStringList &keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys.isEmpty();
    QSettings::SettingsMap stored;
    if (!XSettingsFormat::read(file, stored))
        return false;
    return std::all_of(
        keys.cbegin(), keys.cend(), [&stored](const QString &key) { return stored.contains(key); });
}

// Moves the keys of the settings file that earlier versions kept in INI format into the sealed
// store; the old file goes only once the new one holds them all.
void migrateIniSettings(const QString &oldPath)
{
    if (!QFile::exists(oldPath))
        return;
    const QSettings old(oldPath, QSettings::IniFormat);
    const QStringList keys = old.allKeys();
    QSettings settings;
    for (const QString &key : keys)
        settings.setValue(key, XQml::unwrapValue(old.value(key)));
    settings.sync();
    if (settings.status() == QSettings::AccessError || !isStored(settings.fileName(), keys)) {
        qWarning() << "[FAIL] settings not moved, kept:" << oldPath;
        return;
    }
    if (!QFile::remove(oldPath))
        qWarning() << "[FAIL] old settings file can't be removed:" << oldPath;
}

// Whether a living process holds the lock file: Qt keeps an flock() on it while it holds it.
bool isLockHeld(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// A save cut short by a crash leaves an empty lock file, which Qt takes for stale only after 30 s,
// and the temporary file of the save. Both go before the first read, while nobody else saves.
void removeSettingsLeftovers(const QString &path)
{
    const QString lockPath = path + QLatin1String(".lock");
    const QFileInfo lock(lockPath);
    if (lock.exists() && lock.size() == 0 && !isLockHeld(lockPath)) {
        if (QFile::remove(lockPath))
            qInfo() << "[SETTINGS] stale lock removed:" << lockPath;
    }
    QLockFile guard(lockPath);
    if (!guard.tryLock(0))
        return;
    const QFileInfo file(path);
    const QRegularExpression temporary(QLatin1Char('^')
        + QRegularExpression::escape(file.fileName()) + QLatin1String("\\.[A-Za-z0-9]{6}$"));
    const QStringList names = file.dir().entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (temporary.match(name).hasMatch() && file.dir().remove(name))
            qInfo() << "[SETTINGS] leftover temporary file removed:" << name;
    }
}

// Why no save can replace the settings file, empty when one can. A save takes a lock file beside
// the file and writes a temporary file there that then replaces it; it never writes the file in
// place, so a folder that takes neither keeps the file as it is and nothing new is stored.
QString unsavableReason(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The first save makes the folder as well.
    QDir().mkpath(folder);
    QTemporaryFile probe(folder + QLatin1String("/.probe-XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    // A few bytes too: a full disk still makes an empty file but takes no data.
    const QByteArray bytes("settings probe\n");
    if (probe.write(bytes) != bytes.size() || !probe.flush())
        return probe.errorString();
    return QString();
}

// The state of saving. A settings object is held from the first failed save on: Qt keeps the
// values that did not reach the file only while some settings object uses that file.
struct SaveState
{
    QMutex mutex;
    bool failing = false;
    // Whether a failed save of this spell was logged: a spell that the start-up check began
    // still logs its first one, which tells that the changes are kept.
    bool saveLogged = false;
    XEnvironment::SettingsNotice notice;
    // The folder of a failure that came before any notice was set (the window is made after
    // the first saves): said to the first notice set while saving still fails.
    QString unheard;
    std::unique_ptr<QSettings> held;
};

SaveState &saveState()
{
    // Never destroyed: saves may come from threads that outlive static destruction.
    static SaveState *const state = new SaveState;
    return *state;
}

// Begins a spell of failed saves, with the state locked; the notice to tell, after unlocking,
// or none when the first notice set is to hear of it.
XEnvironment::SettingsNotice beginSpell(SaveState &state, const QString &folder)
{
    state.failing = true;
    if (!state.held)
        state.held = std::make_unique<QSettings>();
    if (!state.notice)
        state.unheard = folder;
    return state.notice;
}

// A folder that takes no file at start begins a spell, said to the window like a failed save.
// One warning per settings folder and process, not one per save.
void reportUnsavable(const QString &path)
{
    static QMutex mutex;
    static QSet<QString> reported;
    const QString reason = unsavableReason(path);
    if (reason.isEmpty())
        return;
    const QString folder = QFileInfo(path).absolutePath();
    XEnvironment::SettingsNotice notice;
    {
        SaveState &state = saveState();
        const QMutexLocker stateLock(&state.mutex);
        if (!state.failing)
            notice = beginSpell(state, folder);
    }
    {
        const QMutexLocker lock(&mutex);
        if (!reported.contains(folder)) {
            reported.insert(folder);
            qWarning().noquote()
                << "[FAIL] settings can't be saved, changes last until the program ends:" << folder
                << u'(' + reason + u')';
        }
    }
    if (notice)
        notice(folder);
}

} // namespace

bool XEnvironment::saveSettings(QSettings &settings)
{
    // A sync with nothing to write reports no error without touching the file: it tells nothing
    // of whether the folder takes a file again. Only a store of this format can say it wrote.
    const bool sealed = settings.format() == XSettingsFormat::format();
    const quint64 writes = XSettingsFormat::writeCount();
    settings.sync();
    const bool saved = settings.status() != QSettings::AccessError;
    const bool written = saved && (!sealed || XSettingsFormat::writeCount() != writes);
    SaveState &state = saveState();
    QMutexLocker lock(&state.mutex);
    if (saved ? !state.failing || !written : state.saveLogged)
        return saved;
    const QString folder = QFileInfo(settings.fileName()).absolutePath();
    if (saved) {
        state.failing = false;
        state.saveLogged = false;
        state.unheard.clear();
        lock.unlock();
        qInfo().noquote() << "[SETTINGS] settings saved again:" << folder;
        return true;
    }
    const SettingsNotice notice = state.failing ? SettingsNotice() : beginSpell(state, folder);
    state.saveLogged = true;
    lock.unlock();
    QString reason = unsavableReason(settings.fileName());
    if (reason.isEmpty())
        reason = QStringLiteral("the file can't be replaced");
    qWarning().noquote()
        << "[FAIL] settings not saved, kept in memory and saved with the next change:" << folder
        << u'(' + reason + u')';
    if (notice)
        notice(folder);
    return false;
}

void XEnvironment::setSettingsNotice(const SettingsNotice &notice)
{
    SaveState &state = saveState();
    QMutexLocker lock(&state.mutex);
    state.notice = notice;
    if (!notice || state.unheard.isEmpty())
        return;
    const QString folder = std::exchange(state.unheard, QString());
    lock.unlock();
    notice(folder);
}

void XEnvironment::initializeSettings()
{
    if (!XPlatform::isSupported(XPlatform::PlatformPersistentStorage))
        return;
    const QSettings::Format format = XSettingsFormat::format();
    if (format == QSettings::InvalidFormat) {
        qWarning("[FAIL] settings format can't be registered");
        return;
    }
    QSettings::setDefaultFormat(format);
    const QString home = homeDirPath();
    QSettings::setPath(format, QSettings::UserScope, home);
    {
        // A store of an earlier home folder, held after a failed save, is not this one.
        SaveState &state = saveState();
        const QMutexLocker lock(&state.mutex);
        state.held.reset();
        state.failing = false;
        state.saveLogged = false;
        state.unheard.clear();
    }
    removeSettingsLeftovers(QSettings().fileName());
    reportUnsavable(QSettings().fileName());
    migrateIniSettings(home + QLatin1Char('/') + QCoreApplication::organizationName()
        + QLatin1Char('/') + QCoreApplication::applicationName() + QLatin1String(".ini"));
}
