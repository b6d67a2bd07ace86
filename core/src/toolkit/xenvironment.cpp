/*
 * Builds the process-wide table of configuration variables from layered XML files and answers
 * lookups in it, together with the application's version and home folder. A single private object
 * holds the table behind a read-write lock; initialize() publishes it through an atomic pointer,
 * and accessors that find none return an empty or default value. File layers are added once the
 * application object exists, followed by logging and crash reports. At exit a post routine
 * withdraws the pointer first and deletes the object only after its current users have let go.
 */
#include "xenvironment.h"

#include "xcrashdump.h"
#include "xdispatchshutdown_p.h"
#include "xenvironment_p.h"
#include "xplatform.h"
#include "xs.h"
#include "xlogger.h"
#include "xxmlinput.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QSysInfo>
#include <QXmlStreamReader>

#include <utility>

// Null before initialize() publishes the object and again once destroyEnvironment() has withdrawn
// it, so every reader has to check the pointer.
std::atomic<XEnvironmentPrivate *> XEnvironmentPrivate::s_instance{nullptr};
// destroyEnvironment() deletes the instance only after this count has dropped to zero.
std::atomic<int> XEnvironmentPrivate::s_users{0};

namespace {

// An empty path means not computed yet; homeDirPath() fills it under the mutex.
struct HomeDir
{
    QMutex mutex;
    QString path;
};

// Kept for the life of the process, also after the environment is gone.
HomeDir &homeDir()
{
    // Held by pointer and never deleted, so no static destructor can take the mutex or the path
    // from a thread that still asks for the folder late in the exit.
    static HomeDir *const instance = new HomeDir;
    return *instance;
}

// Whether every thread that holds the environment let it go by `deadline`.
bool waitForUsers(const QDeadlineTimer &deadline)
{
    // The count is checked before the deadline, so with no users left the result is true even when
    // the time is already up.
    while (XEnvironmentPrivate::s_users.load() != 0) {
        if (deadline.hasExpired())
            return false;
        QThread::usleep(200);
    }
    return true;
}

void destroyEnvironment()
{
    // Whatever still runs in the background may log, and logging needs the environment.
    XDispatchShutdown::endBackgroundWork();
    // Withdrawing the pointer before waiting matters: otherwise new readers could keep arriving
    // and the wait would have no natural end.
    XEnvironmentPrivate *d = XEnvironmentPrivate::s_instance.exchange(nullptr);
    // A thread that took the environment before it was withdrawn finishes reading it first, within
    // the end's one bound; later messages find none and go to the terminal. One that cannot
    // finish keeps the environment: it is left to the process's end, with what the log holds
    // written.
    if (!waitForUsers(XDispatchShutdown::deadline())) {
        // The published pointer is already null here, so the line is written through the local
        // one, which stays valid because the object is not deleted on this path.
        if (d) {
            const QString text = QStringLiteral("[XEnvironment] a message still being handled "
                                                "at the end keeps the environment");
            d->writeLog(XLogger::formatLine(QtWarningMsg, QMessageLogContext(), text), true, true);
        }
        return;
    }
    delete d;
}

QString settingKey(const QString &key)
{
    return QLatin1String("Environment/") + key;
}

// Settings, secrets and logs live here: the folder is the user's alone from the moment it is
// made, whichever of them writes first.
QString privateFolder(const QString &path)
{
    const QFileDevice::Permissions owner
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
    if (path.isEmpty())
        return path;
    if (!QFileInfo::exists(path)) {
        // QDir::mkdir() makes only the last level, so the parents come first. Passing the
        // permissions to it leaves no moment in which the new folder is open to others.
        XS::makePath(QFileInfo(path).absolutePath());
        QDir().mkdir(path, owner);
    }
    // A folder that existed before is tightened too: one bit for group or others is enough, so
    // rwxr-xr-x becomes rwx------.
    if (QFileInfo(path).permissions() & others)
        QFile::setPermissions(path, owner);
    return path;
}

// Reads the variables, so the layers that may set the shared-home choice have to be loaded before
// the first call. A missing choice converts to false and selects the local data location.
QString computeHomeDirPath()
{
    if (!XPlatform::isSupported(XPlatform::PlatformPersistentStorage))
        return privateFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    if (!XEnvironment::varDeviceChoice(QStringLiteral("torvel.shared-home-data")).toBool())
        return privateFolder(
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    // Shared with the user's other sessions, but never writable by other users.
    return privateFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

} // namespace

XEnvironmentPrivate::XEnvironmentPrivate(const QString &name) : envName(name)
{
    // Set before the first layer is read, so that a warning about a refused file already has the
    // pattern.
    qSetMessagePattern(XLogger::messagePattern());
    loadVars(QLatin1String(":/") + envName + QLatin1String(".env"));
    loadVars(QStringLiteral(":/XEnvironment.env"));
    loadVars(QLatin1String(":/") + envName + QLatin1String("Override.env"));
}

// Adds one layer on top of the variables. An absent file is skipped silently, a refused one with a
// warning, and both leave the table as it was. Options are inserted in document order, so the last
// of several with the same key wins. A child element inside an option is an error for
// readElementText() and ends the parse there.
void XEnvironmentPrivate::loadVars(const QString &filePath)
{
    // Also a file beside the program or in the home folder: only a regular file is read.
    XXmlInput input = XXmlInput::fromFile(filePath, XXmlInput::Bounds());
    if (input.isAbsent())
        return;
    if (!input.isAccepted()) {
        qWarning().noquote() << "[FAIL] environment file refused:" << filePath << input.refusal();
        return;
    }

    // Parsed before the lock is taken; a malformed document keeps what came before the error.
    QList<std::pair<QString, QString>> options;
    QXmlStreamReader &xml = input.reader();
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"option")
            continue;
        // The key is taken first because readElementText() moves the reader on to the end tag,
        // where the attributes are no longer available.
        const QString key = xml.attributes().value(QLatin1String("key")).toString();
        options.append({key, xml.readElementText().trimmed()});
    }
    if (options.isEmpty())
        return;
    QWriteLocker lock(&varsLock);
    for (const auto &[key, value] : std::as_const(options))
        vars.insert(key, value);
}

QVariant XEnvironmentPrivate::var(const QString &key) const
{
    QReadLocker lock(&varsLock);
    return vars.value(key);
}

// Also true for a variable that varRef() created without a value, which var() cannot tell from a
// missing one.
bool XEnvironmentPrivate::hasVar(const QString &key) const
{
    QReadLocker lock(&varsLock);
    return vars.contains(key);
}

// The handle keeps just the key and finds the environment anew on each access, so it may outlive
// it; an assignment is then dropped.
XEnvironment::VarRef &XEnvironment::VarRef::operator=(const QVariant &value)
{
    if (XEnvironmentPrivate *d = XEnvironmentPrivate::instance()) {
        QWriteLocker lock(&d->varsLock);
        d->vars.insert(m_key, value);
    }
    return *this;
}

QVariant XEnvironment::VarRef::value() const
{
    const XEnvironmentPrivate *d = XEnvironmentPrivate::instance();
    return d ? d->var(m_key) : QVariant();
}

void XEnvironment::initialize(
    const QString &envName, const QString &appName, const QString &version)
{
    if (XEnvironmentPrivate::instance())
        return;
    QCoreApplication::setOrganizationName(QStringLiteral("Zendrel"));
    QCoreApplication::setApplicationName(appName);
    auto *d = new XEnvironmentPrivate(envName);
    XEnvironmentPrivate::s_instance.store(d, std::memory_order_release);
    // Qt runs post routines while the application object is being destroyed.
    qAddPostRoutine(destroyEnvironment);

    QString text = version;
    if (text.isEmpty())
        text = QString::fromUtf8(XS::loadData(QLatin1Char(':') + appName + u".version"));
    if (text.isEmpty())
        text = QString::fromUtf8(XS::loadData(QLatin1Char(':') + envName + u".version"));
    if (text.isEmpty()) {
        text = QStringLiteral("0.0.0.1");
        qWarning("[FAIL] app version is unknown");
    }
    // Parsing keeps the leading numeric segments, so "1.4.0-beta" becomes 1.4.0, and the
    // application version is set from the parsed number instead of the raw text.
    d->version = QVersionNumber::fromString(text);
    QCoreApplication::setApplicationVersion(d->version.toString());

    if (QCoreApplication *app = QCoreApplication::instance())
        initializeApplication(app, QString());
}

void XEnvironment::initializeApplication(QCoreApplication *app, const QString &name)
{
    Q_UNUSED(app)
    XEnvironmentPrivate *d = XEnvironmentPrivate::instance();
    if (!d)
        qFatal("[FATAL] must call XEnvironment::initialize first");
    // An existing logger marks an earlier run, so a second call neither reloads the files nor
    // restarts the log.
    if (d->logger)
        return;
    // This layer has to come before homeDirPath(), since it may decide where the home folder is.
    // The layer inside the home folder comes too late for that: the path is cached by then.
    d->loadVars(applicationDirPath() + u'/' + d->envName + u".env");
    // Fixes the home folder, as layers 1 to 4 choose it.
    const QString home = homeDirPath();
    d->loadVars(home + u'/' + d->envName + u".env");
    d->startLogging(name.isEmpty() ? appName() : name, home + u"/log");
    // Runs after logging has started, so that a returned report can go into the log.
    const QByteArray report = XCrashDump::initialize(home + u"/crash");
    if (!report.isEmpty())
        d->writeLog(report, true, false);
}

void XEnvironment::loadVars(const QString &filePath)
{
    if (XEnvironmentPrivate *d = XEnvironmentPrivate::instance())
        d->loadVars(filePath);
}

QVariant XEnvironment::var(const QString &key)
{
    const XEnvironmentPrivate *d = XEnvironmentPrivate::instance();
    return d ? d->var(key) : QVariant();
}

bool XEnvironment::hasVar(const QString &key)
{
    const XEnvironmentPrivate *d = XEnvironmentPrivate::instance();
    return d && d->hasVar(key);
}

XEnvironment::VarRef XEnvironment::varRef(const QString &key)
{
    if (XEnvironmentPrivate *d = XEnvironmentPrivate::instance()) {
        QWriteLocker lock(&d->varsLock);
        // Inserting only when absent keeps the value of an existing variable.
        if (!d->vars.contains(key))
            d->vars.insert(key, QVariant());
    }
    return VarRef(key);
}

// With "mode" set to "big", varChoice("size", "mode") looks for "size.big" and falls back to
// "size" when that is missing. One read lock covers all the lookups, so they see the same state of
// the table.
QVariant XEnvironment::varChoice(const QString &key, const QString &choiceKey)
{
    const XEnvironmentPrivate *d = XEnvironmentPrivate::instance();
    if (!d)
        return QVariant();
    QReadLocker lock(&d->varsLock);
    const auto choice = d->vars.constFind(choiceKey);
    if (choice != d->vars.cend()) {
        const auto chosen = d->vars.constFind(key + u'.' + choice->toString());
        if (chosen != d->vars.cend())
            return *chosen;
    }
    return d->vars.value(key);
}

// Goes from the most specific key to the plain one and returns the first that exists, even if its
// value is invalid. The device name has the form maker.model, and the names are gathered before
// the lock is taken.
QVariant XEnvironment::varDeviceChoice(const QString &key)
{
    const XEnvironmentPrivate *d = XEnvironmentPrivate::instance();
    if (!d)
        return QVariant();
    const QString device = XPlatform::deviceManufacturer() + u'.' + XPlatform::deviceModel();
    const QString platform = XPlatform::platform();
    const QString prefix = key + u'.';

    QReadLocker lock(&d->varsLock);
    const auto &vars = d->vars;
    auto found = vars.constFind(prefix + device);
    if (found != vars.cend())
        return *found;
    QString soc = vars.value(QLatin1String("soc.") + device).toString();
    // Drops one trailing part per turn: for "a.b.c" it tries key.a.b.c, key.a.b and key.a. A name
    // without a dot is tried once before the loop ends.
    while (!soc.isEmpty()) {
        found = vars.constFind(prefix + soc);
        if (found != vars.cend())
            return *found;
        const qsizetype dot = soc.lastIndexOf(u'.');
        if (dot < 0)
            break;
        soc.truncate(dot);
    }
    found = vars.constFind(prefix + platform + u'.' + QSysInfo::buildCpuArchitecture());
    if (found != vars.cend())
        return *found;
    found = vars.constFind(prefix + platform);
    if (found != vars.cend())
        return *found;
    return vars.value(key);
}

// The default applies only when the variable is absent: one that exists with an invalid value is
// returned as it is.
QVariant XEnvironment::varSetting(const QString &key, const QVariant &defaultValue)
{
    const QVariant stored = QSettings().value(settingKey(key));
    if (stored.isValid())
        return stored;
    const XEnvironmentPrivate *d = XEnvironmentPrivate::instance();
    if (d) {
        QReadLocker lock(&d->varsLock);
        const auto found = d->vars.constFind(key);
        if (found != d->vars.cend())
            return *found;
    }
    return defaultValue;
}

QVariant XEnvironment::varDeviceSetting(const QString &key)
{
    const QVariant stored = QSettings().value(settingKey(key));
    return stored.isValid() ? stored : varDeviceChoice(key);
}

QString XEnvironment::envName()
{
    const XEnvironmentPrivate *d = XEnvironmentPrivate::instance();
    return d ? d->envName : QString();
}

QString XEnvironment::appName()
{
    return QCoreApplication::applicationName();
}

QString XEnvironment::versionName()
{
    return QCoreApplication::applicationVersion();
}

// A null version without the environment, whereas versionName() reads Qt's application object and
// does not depend on it.
QVersionNumber XEnvironment::versionNumber()
{
    const XEnvironmentPrivate *d = XEnvironmentPrivate::instance();
    return d ? d->version : QVersionNumber();
}

// Peels off two decimal digits at a time from the right: 1020304 gives 4, 3, 2 and 1, hence
// 1.2.3.4. The first segment is also cut to two digits, so a code converts back exactly only while
// every segment is between 0 and 99.
QVersionNumber XEnvironment::versionNumber(int code)
{
    QList<int> segments(4);
    for (int i = 3; i >= 0; --i) {
        segments[i] = code % 100;
        code /= 100;
    }
    return QVersionNumber(std::move(segments));
}

int XEnvironment::versionCode()
{
    return versionCode(versionNumber());
}

int XEnvironment::versionCode(const QVersionNumber &version)
{
    // Wraps like the 32-bit arithmetic it stands for; no segment is clamped.
    const quint32 code = quint32(version.segmentAt(0)) * 1000000u
        + quint32(version.segmentAt(1)) * 10000u + quint32(version.segmentAt(2)) * 100u
        + quint32(version.segmentAt(3));
    return int(code);
}

QString XEnvironment::applicationDirPath()
{
    return XPlatform::applicationDirPath();
}

QString XEnvironment::homeDirPath()
{
    HomeDir &home = homeDir();
    // Held during the computation as well, so threads that arrive together get one result. An
    // empty result is not kept, and the next call computes again.
    QMutexLocker lock(&home.mutex);
    if (home.path.isEmpty())
        home.path = computeHomeDirPath();
    return home.path;
}

// Composes the path only; the folder is not created here.
QString XEnvironment::dataDirPath()
{
    return homeDirPath() + u"/data";
}
