/*
 * Turns one reply of the update service into an ordered list of checked downloads and works
 * through that list from its end. handleReply fills m_downloadList through addProgramItem and
 * addPackageItems, which both go through addItem; without a usable connection findLocalInstaller
 * may fill it from disk instead. nextItem then sends packages to this class's own XFileDownload
 * and the program's installer to the base class's startDownload. Control comes back through the
 * base's state and status signals: reaching StateDownloaded makes onStateChanged write the results
 * to the settings, which has to happen before onInstallUpdate chooses between running the
 * installer and restarting. The list and m_runItems, its size at the start of a run, together
 * drive the progress.
 */
#include "lvappupdate.h"

#include "lvpackage.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xfiledownload.h"
#include "xlogger.h"
#include "xnetworkcontext.h"
#include "xplatform.h"
#include "xs.h"
#include "xservercall.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMetaEnum>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

const QString kLatestUpdate = QStringLiteral("ota/LatestUpdate");
// This list of names and the hashes under the next key are written together in onStateChanged, so
// that each stored name has its entry there.
const QString kDownloadedPackages = QStringLiteral("ota/DownloadedPackages");
const QString kDownloadedPackageHashes = QStringLiteral("ota/DownloadedPackageHashes");
// Maps an installer's file name to its MD5. onStateChanged adds to it and findLocalInstaller reads
// it back in a later check.
const QString kInstallerHashes = QStringLiteral("ota/DownloadedInstallerHashes");
constexpr qint64 IdleTimeoutMs = 30000;
constexpr qint64 NextDownloadDelayMs = 500;
// A real reply names a few dozen packages: the items past this many are not read, so that one
// reply cannot queue thousands of downloads or fill the log.
constexpr qsizetype MaxReplyItems = 256;

// Feeds the open file to the hash instead of loading it whole. A file that cannot be opened or
// read gives a null string, which the caller stores as it is.
QString sha256OfFile(const QString &path)
{
    QFile file(path);
    QCryptographicHash sha(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !sha.addData(&file))
        return QString();
    return QString::fromLatin1(sha.result().toHex());
}

// A version is made of int parts: a code beyond them names no version at all, whether the
// program's or a package's.
bool isVersionCodeInRange(double code)
{
    // Takes a double so that a JSON number can be tested before it is converted. 2147483647
    // passes, 2147483648 and -1 do not, and NaN fails both comparisons.
    return code >= 0 && code <= std::numeric_limits<int>::max();
}

} // namespace

// The items of one reply that are dropped, by reason: one log line per reason with the first of
// them and their count, so that a hostile reply costs a few lines rather than the day's log.
class LvAppUpdate::Dropped
{
public:
    // The values index both m_entries and the texts in log(), so a new reason goes before
    // ReasonCount and its text at the same place in that array.
    enum Reason { VersionOutOfRange, NoMd5, LinkRefused, Repeated, PastTheBound, ReasonCount };

    // `item` makes the text of the item; only the first of a reason's is made.
    void add(Reason reason, const std::function<QString()> &item, qint64 count = 1)
    {
        // A count of 0 marks a reason not seen yet. The count must therefore be raised after the
        // test, or the text of the first item would never be made.
        Entry &entry = m_entries[reason];
        if (entry.count == 0)
            entry.first = item();
        entry.count += count;
    }

    void log() const
    {
        // In the order of Reason. A text put at another place would be logged for the wrong reason
        // without any error from the compiler.
        static const char *const texts[ReasonCount] = {
            "[LvAppUpdate] update item with a version code out of range dropped:",
            "[LvAppUpdate] update item without a valid md5, dropped:",
            "[LvAppUpdate] update link refused, dropped:",
            "[LvAppUpdate] update item for a package already taken, dropped:",
            "[LvAppUpdate] update items past the first 256 of the reply refused:",
        };
        static_assert(MaxReplyItems == 256, "the text above names the bound");
        for (int reason = 0; reason < ReasonCount; ++reason) {
            const Entry &entry = m_entries[reason];
            if (entry.count > 0)
                qWarning().noquote() << texts[reason] << XLogger::excerpt(entry.first)
                                     << QStringLiteral("(%1 in this reply)").arg(entry.count);
        }
    }

private:
    struct Entry
    {
        QString first;
        qint64 count = 0;
    };
    Entry m_entries[ReasonCount];
};

// The pause between two downloads ends on the queue's thread; the object is reached from there
// only while it lives.
struct LvAppUpdate::Guard
{
    // Held while `owner` is read and used on the queue's thread and while the destructor clears
    // it, so the object cannot go away between the test and the use.
    QMutex mutex;
    LvAppUpdate *owner = nullptr;
};

LvAppUpdate::LvAppUpdate(QObject *parent)
    : TorvelAppUpdate(parent)
    , m_dispatch(QSharedPointer<XDispatch>::create(QStringLiteral("LvAppUpdate")))
    , m_guard(std::make_shared<Guard>())
{
    // The guard is shared with the pending pause, so it can outlive this object; `owner` is what
    // tells the pause whether the object is still there.
    m_guard->owner = this;
    setDownloadFolder(
        QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
            + QStringLiteral("/Zendrel Installer/")));
    // Set directly rather than through setLatestUpdate, which would write the value just read back
    // to the settings and signal a change.
    m_latestUpdate = QSettings().value(kLatestUpdate).toDateTime();
    connect(this, &TorvelAppUpdate::stateChanged, this, &LvAppUpdate::onStateChanged);
    connect(this, &TorvelAppUpdate::statusChanged, this, &LvAppUpdate::onStatusChanged);
    // Progress of the base's own download, the program's installer; downloadPackage connects the
    // progress of packages itself, with `true` as the last argument.
    connect(this, &TorvelAppUpdate::downloadProgress, this,
        [this](qint64 received, qint64 total) { updateProgress(received, total, false); });
}

LvAppUpdate::~LvAppUpdate()
{
    {
        // Waits for a pause that is just handing its work over. One that ends later finds no owner
        // and does nothing, and a call already queued for this object is dropped by Qt with the
        // object.
        QMutexLocker lock(&m_guard->mutex);
        m_guard->owner = nullptr;
    }
    m_dispatch->removeAll(true);
    // The member is cleared and the signals are cut before the delete, so that nothing the
    // download emits while it stops reaches an object being destroyed.
    if (XFileDownload *download = std::exchange(m_packageDownload, nullptr)) {
        disconnect(download, nullptr, this, nullptr);
        delete download; // stops it and waits for the network thread
    }
}

// nextItem, updateProgress and onStateChanged compare item names with this value to tell the
// installer from packages, so it has to stay the same from the request to the end of the run.
QString LvAppUpdate::updatePackageName()
{
    QString name = XEnvironment::varDeviceChoice(QStringLiteral("ota.packagename")).toString();
    const QString suffix = XEnvironment::varChoice(
        QStringLiteral("ota.packagename.suffix"), QStringLiteral("server.location"))
                               .toString();
    if (!suffix.isEmpty())
        name += u'.' + suffix;
    return name;
}

QDateTime LvAppUpdate::latestUpdate() const
{
    return m_latestUpdate;
}

void LvAppUpdate::setLatestUpdate(const QDateTime &latestUpdate)
{
    if (latestUpdate == m_latestUpdate)
        return;
    // The member is set before the signal, so a receiver that reads the property gets the new
    // time.
    m_latestUpdate = latestUpdate;
    QSettings settings;
    settings.setValue(kLatestUpdate, latestUpdate);
    XEnvironment::saveSettings(settings);
    Q_EMIT latestUpdateChanged();
}

bool LvAppUpdate::checking() const
{
    return m_checking;
}

double LvAppUpdate::progress() const
{
    return m_progress;
}

QStringList LvAppUpdate::updateList() const
{
    return m_updateList;
}

bool LvAppUpdate::manualCleanupRequired() const
{
    return m_manualCleanupRequired;
}

QList<LvAppUpdate::UpdateItem> LvAppUpdate::downloadList() const
{
    return m_downloadList;
}

LvAppUpdate::UpdateItem LvAppUpdate::mainInstaller() const
{
    return m_mainInstaller;
}

QStringList LvAppUpdate::requestedPackages() const
{
    return m_requestedPackages;
}

QStringList LvAppUpdate::downloadedPackages() const
{
    return m_downloadedPackages;
}

void LvAppUpdate::setPackageSource(PackageSource source)
{
    m_packageSource = std::move(source);
}

void LvAppUpdate::setRestartFunction(RestartFunction restart)
{
    m_restart = std::move(restart);
}

bool LvAppUpdate::isBusy() const
{
    const State current = state();
    // Relies on the order of the base's State values: everything from StateChecking to
    // StateDownloaded counts as busy. A finished download that waits for installation thus also
    // holds back a new check.
    if (current < StateChecking || current > StateDownloaded)
        return false;
    qInfo().noquote() << "[LvAppUpdate] appUpdate is busy, state:"
                      << QMetaEnum::fromType<State>().valueToKey(current);
    return true;
}

void LvAppUpdate::startCheckUpdate()
{
    if (!isBusy())
        checkUpdate();
}

void LvAppUpdate::startCheckUpdateByPackages(const QStringList &packageNames)
{
    // Tested before the names are added, because the reply of a running check is filtered with
    // m_requestedPackages and the set must not change under it.
    if (isBusy())
        return;
    for (const QString &name : packageNames) {
        if (!m_requestedPackages.contains(name))
            m_requestedPackages.append(name);
    }
    startCheckUpdate();
}

void LvAppUpdate::onCheckUpdate(FoundFunction found, DoneFunction done)
{
    // Signals only on the change from false to true. The flag is dropped again in onStatusChanged,
    // or in onStateChanged when the check fails.
    if (!m_checking) {
        m_checking = true;
        Q_EMIT checkingChanged();
    }
    // Kept for the reply as well, so that the program's item carries the very name that was asked
    // about.
    const QString packageName = updatePackageName();
    auto call = QSharedPointer<XServerCall>::create(XServerUrl::CheckAppUpdate, this);
    call->setCallConvention(XServerCall::ConventionAppKey);
    call->setOption(QStringLiteral("packageName"), packageName);
    // The service counts in hundredths of the program's version code: 30201 is sent as 3020100.
    // The cast comes before the multiplication so that the product is made in 64 bits.
    call->setOption(
        QStringLiteral("versionCode"), double(qint64(XEnvironment::versionCode()) * 100));
    call->setOption(QStringLiteral("withDependency"), 1);
    call->execute(XNetworkCall::JsonCallback(
        [this, packageName, found, done](int code, const QString &, const QJsonObject &reply) {
            handleReply(code, reply, packageName, found, done);
        }));
}

void LvAppUpdate::handleReply(int code, const QJsonObject &reply, const QString &packageName,
    const FoundFunction &found, const DoneFunction &done)
{
    // Cleared before the code is looked at, so that a refused or failed check leaves nothing of
    // the previous run to download.
    m_updateList.clear();
    m_downloadList.clear();
    m_downloadedPackages.clear();
    m_downloadedHashes.clear();
    const QJsonObject updateInfo = reply.value(QLatin1String("getUpdateList")).toObject();

    switch (code) {
    case 401:
        qWarning("[LvAppUpdate] signature error");
        done(StatusSignatureInvalid);
        break;
    case 405:
        qWarning("[LvAppUpdate] Request header field is missing");
        done(StatusOtherError);
        break;
    case 520:
    case 9999:
        qWarning("[LvAppUpdate] Unknown error");
        done(StatusUnknown);
        break;
    case 9901:
        qWarning("[LvAppUpdate] Request parameter is missing");
        done(StatusOtherError);
        break;
    case 9906:
    case 1: {
        Dropped dropped;
        // The program's item goes in before the packages. Being first in the list makes it the
        // last to be downloaded, and updateProgress looks for it at that place. With code 1 only
        // the packages are read.
        int offered = code == 9906 ? addProgramItem(updateInfo, packageName, dropped) : 0;
        offered += addPackageItems(updateInfo, dropped);
        dropped.log();
        // A package whose item was replaced by one with a higher version has its name in this list
        // twice.
        m_updateList.removeDuplicates();
        // Set before found(), which may start the run at once; from then on the list shrinks and
        // its size no longer tells the total.
        m_runItems = int(m_downloadList.size());
        if (!m_downloadList.isEmpty()) {
            // A copy: found() may end the run at once and empty the list.
            const UpdateItem first = m_downloadList.constFirst();
            found(first.version.toString(), first.url, first.md5);
        } else if (offered > 0) {
            // Whatever was offered came without a checksum or a safe link.
            qWarning("[LvAppUpdate] no offered item can be verified");
            done(StatusSignatureInvalid);
        } else {
            done(StatusUpToDate);
        }
        break;
    }
    default:
        if (XNetworkCall::toNetworkError(code) != 0) {
            // Only a code that stands for a network error falls back to an installer on disk;
            // other unlisted codes end the check as unknown.
            findLocalInstaller(found, done);
        } else {
            qWarning("[LvAppUpdate] Unknow error");
            done(StatusUnknown);
        }
        break;
    }
    // Sent for every code, since the list was cleared above even when nothing new came.
    Q_EMIT updateListChanged();
}

// Returns 1 for a newer program even if addItem refuses it. That lets handleReply tell an offer
// that cannot be verified from no offer at all.
int LvAppUpdate::addProgramItem(
    const QJsonObject &updateInfo, const QString &packageName, Dropped &dropped)
{
    // Sent as text: the program's version code times 100.
    const QString code = XS::optString(updateInfo.value(QLatin1String("versionCode")));
    bool numeric = false;
    const QString digits = code.trimmed();
    // The conversion fails both for text and for too many digits, which is why the digits are
    // looked at again below. "3000000000" converts but is beyond int; a number of 25 digits does
    // not convert. Both are dropped as out of range.
    const qint64 offeredCode = digits.toLongLong(&numeric);
    // Digits past 64 bits are out of range too, not text that names no version.
    const bool tooLong = !numeric && !digits.isEmpty()
        && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c.isDigit(); });
    if ((numeric && !isVersionCodeInRange(double(offeredCode))) || tooLong) {
        dropped.add(Dropped::VersionOutOfRange,
            [&]() -> QString { return packageName + u' ' + XLogger::excerpt(code, 20); });
        return 0;
    }
    // Only a newer program is an update: the running version or an older one is no offer.
    if (!numeric || offeredCode <= qint64(XEnvironment::versionCode()) * 100) {
        qInfo().noquote() << "[LvAppUpdate] program offer not newer than the running one, skipped:"
                          << XLogger::excerpt(code, 20);
        // Not counted as offered, so without package offers the check ends as up to date. With
        // 30201 running, 3020100 is skipped and 3020200 goes on.
        return 0;
    }
    if (addItem(packageName, updateInfo.value(QLatin1String("downloadLink")),
            QVersionNumber::fromString(code), updateInfo.value(QLatin1String("md5")), dropped)) {
        // Divided by 100 to get back to the program's own version code: 3020200 is shown as the
        // version of code 30202.
        m_updateList.append(QStringLiteral("%1 v %2").arg(XEnvironment::appName(),
            XEnvironment::versionNumber(int(code.toLongLong() / 100)).toString()));
    }
    return 1;
}

int LvAppUpdate::addPackageItems(const QJsonObject &updateInfo, Dropped &dropped)
{
    const QJsonArray dependencies = updateInfo.value(QLatin1String("dependency")).toArray();
    const QHash<QString, LvPackage *> loaded
        = m_packageSource ? m_packageSource() : QHash<QString, LvPackage *>();
    // The items past the bound are counted in one step without being visited: of 300 items, 256
    // are read and 44 are logged as refused, with the name of the item at index 256.
    if (dependencies.size() > MaxReplyItems) {
        dropped.add(
            Dropped::PastTheBound,
            [&] {
                const QString name = dependencies.at(MaxReplyItems)
                                         .toObject()
                                         .value(QLatin1String("packageName"))
                                         .toString();
                return name.isEmpty() ? QStringLiteral("-") : name;
            },
            dependencies.size() - MaxReplyItems);
    }
    int taken = 0;
    for (qsizetype i = 0; i < qMin(dependencies.size(), MaxReplyItems); ++i) {
        const QJsonValue value = dependencies.at(i);
        if (!value.isObject())
            continue;
        const QJsonObject element = value.toObject();
        // Only the part before the first dot names the package: "maps.eu" is looked up as "maps".
        const QString name
            = element.value(QLatin1String("packageName")).toString().section(u'.', 0, 0);
        // Packages that are neither asked for nor loaded are none of this program's business.
        if (!isPackageNamed(name, loaded))
            continue;
        const QJsonValue codeValue = element.value(QLatin1String("versionCode"));
        // A missing code, or one sent as text, counts as 0. That is enough for a package asked for
        // by name, but is no update for a loaded package whose own code is 0 or more.
        const double number = codeValue.isDouble() ? codeValue.toDouble() : 0;
        // Has to come before the conversion below, since converting a double outside the integer's
        // range is undefined in C++. It also makes the later cast to int lossless.
        if (!isVersionCodeInRange(number)) {
            dropped.add(Dropped::VersionOutOfRange,
                [&]() -> QString { return name + u' ' + QString::number(number); });
            continue;
        }
        const qint64 offered = qint64(number);
        if (!isPackageWanted(name, offered, loaded))
            continue;
        // Counted before addItem decides, for the same reason as in addProgramItem: a wanted item
        // that is refused still counts as an offer.
        ++taken;
        // One single segment holding the whole code, so that two items of a package compare as
        // plain numbers in addItem.
        const QVersionNumber version{int(offered)};
        if (addItem(name, element.value(QLatin1String("downloadLink")), version,
                element.value(QLatin1String("md5")), dropped))
            m_updateList.append(name);
    }
    return taken;
}

bool LvAppUpdate::isPackageNamed(
    const QString &name, const QHash<QString, LvPackage *> &loaded) const
{
    // Once any name was asked for, the requested names alone decide and the loaded packages no
    // longer count. value() gives null for an unknown name, so only packages with an object pass
    // the other branch.
    return m_requestedPackages.isEmpty() ? loaded.value(name) != nullptr
                                         : m_requestedPackages.contains(name);
}

bool LvAppUpdate::isPackageWanted(
    const QString &name, qint64 offeredCode, const QHash<QString, LvPackage *> &loaded) const
{
    // Besides filtering, this keeps the lookup below from giving a null pointer when no names were
    // requested.
    if (!isPackageNamed(name, loaded))
        return false;
    // Packages the context asked for are taken whatever their version.
    if (!m_requestedPackages.isEmpty())
        return true;
    const LvPackage *package = loaded.value(name);
    // Brought to the service's scale before comparing: a loaded code of 30201 becomes 3020100, so
    // an offer of 3020100 is no update while 3020101 is.
    const qint64 current
        = qint64(XEnvironment::versionCode(QVersionNumber::fromString(package->version))) * 100;
    return offeredCode > current;
}

bool LvAppUpdate::addItem(const QString &name, const QJsonValue &link,
    const QVersionNumber &version, const QJsonValue &md5, Dropped &dropped)
{
    // The link may come percent-encoded as a whole, so it is decoded before it is parsed. A value
    // that is not a string ends up as an empty URL and is refused below.
    const QUrl url(QUrl::fromPercentEncoding(link.toString().toUtf8()));
    // Lower case, because findLocalInstaller later compares the recorded text with a computed hash
    // character by character.
    const QString checksum = md5.toString().toLower();
    if (!isMd5(checksum)) {
        dropped.add(Dropped::NoMd5, [&] { return name; });
        return false;
    }
    // filePathInFolder is asked here already, so a link without a usable file path in the folder
    // is refused before it enters the list. downloadPackage builds its target with the same call.
    if (url.scheme() != u"https" || url.host().isEmpty()
        || filePathInFolder(downloadPath(), url).isEmpty()) {
        dropped.add(Dropped::LinkRefused,
            [&]() -> QString { return name + u' ' + XLogger::excerptUrl(url); });
        return false;
    }
    // A package is downloaded once per check: of its acceptable items the one with the highest
    // version, the first of them on a tie.
    const auto taken = std::find_if(m_downloadList.begin(), m_downloadList.end(),
        [&name](const UpdateItem &item) { return item.name == name; });
    if (taken != m_downloadList.end()) {
        // With versions 5, 7 and 7 for one package, the first 7 replaces 5 and the second 7 is
        // dropped; each of the two steps is counted as a repeated item.
        const bool newer = taken->version < version;
        // Refers into the list when the old item loses, so the text must be made before that item
        // is overwritten further down; add() makes it during the call.
        const QVersionNumber &droppedVersion = newer ? taken->version : version;
        dropped.add(Dropped::Repeated,
            [&]() -> QString { return name + u" v " + droppedVersion.toString(); });
        if (!newer)
            return false;
    }
    qDebug().noquote() << QStringLiteral("[LvAppUpdate] add subPackage to download list: ") + name
            + u" v " + version.toString();
    // Replacing in place keeps the order of the list, which the download order and the progress
    // depend on.
    if (taken != m_downloadList.end())
        *taken = {name, version, url, checksum};
    else
        m_downloadList.append({name, version, url, checksum});
    return true;
}

void LvAppUpdate::findLocalInstaller(const FoundFunction &found, const DoneFunction &done)
{
    const QString appName = XEnvironment::appName();
    const QString suffix = QStringLiteral("exe");
    // Takes the one run of digits and dots after the program's name. For a program called "App",
    // "App Setup 3.2.1.exe" gives 3.2.1, while "App 3.2.1 (2).exe" does not match because of its
    // second number.
    const QRegularExpression pattern(u'^' + QRegularExpression::escape(appName)
        + QStringLiteral("\\D*([\\d\\.]+)\\D*\\.") + suffix + u'$');
    // Only an installer this program downloaded and verified itself is offered again.
    const QVariantMap recorded = QSettings().value(kInstallerHashes).toMap();
    const QFileInfoList files = QDir(downloadPath())
                                    .entryInfoList({QStringLiteral("%1*.%2").arg(appName, suffix)},
                                        QDir::Files | QDir::Readable, QDir::Name);
    UpdateItem best;
    for (const QFileInfo &file : files) {
        const QRegularExpressionMatch match = pattern.match(file.fileName());
        if (!match.hasMatch())
            continue;
        const QVersionNumber version = QVersionNumber::fromString(match.captured(1));
        // Versions are compared first so that a file that could not win is not hashed. `best`
        // holds verified files only, so a newer file that fails the check does not hide an older
        // good one; on a tie the first by name stays.
        if (best.url.isValid() && !(best.version < version))
            continue;
        const QString md5 = recorded.value(file.fileName()).toString();
        if (!isMd5(md5) || QString::fromLatin1(XS::md5OfFile(file.absoluteFilePath())) != md5) {
            qInfo().noquote() << "[LvAppUpdate] local installer not verified, skipped:"
                              << file.fileName();
            continue;
        }
        best = {updatePackageName(), version, QUrl::fromLocalFile(file.absoluteFilePath()), md5};
    }
    m_mainInstaller = best;

    // Compared in dotted form, as the version in the file name is, and not as the service's single
    // number.
    const QVersionNumber running
        = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    // Strictly newer only: with 3.2.1 running, an installer of 3.2.1 is not offered.
    if (best.url.isValid() && running < best.version) {
        qDebug().noquote() << "[LvAppUpdate] Local downloaded installer found:"
                           << best.url.toString();
        m_downloadList.append(best);
        // Set by hand because this path does not pass the place where handleReply counts the
        // items.
        m_runItems = 1;
        found(best.version.toString(), best.url, best.md5);
        return;
    }
    qWarning("[LvAppUpdate] network error");
    done(StatusNetworkError);
}

QString LvAppUpdate::downloadPath() const
{
    return downloadFolder().toLocalFile();
}

void LvAppUpdate::startDownloadAll()
{
    if (m_downloadList.isEmpty())
        return;
    nextItem();
}

// Reads the last item without removing it; an item leaves the list only once its file is there.
// With installer, A and B in the list, B is fetched first, then A, then the installer. After a
// failure the failed item is still last, so startDownloadAll begins with it again.
void LvAppUpdate::nextItem()
{
    if (m_downloadList.isEmpty()) {
        // Packages only: the first of them is the offer the base knows; its file is checked
        // again so that installing (a restart) is allowed.
        verifyInstaller();
        Q_EMIT downloadCompleted();
        // Comes last, because the change of state makes onStateChanged store the results of the
        // run.
        setState(StateDownloaded);
        return;
    }
    const UpdateItem item = m_downloadList.constLast();
    // The installer stays in the list while the base downloads it; onStateChanged takes it out.
    if (item.name == updatePackageName())
        startDownload(false);
    else
        downloadPackage(item);
}

void LvAppUpdate::downloadPackage(const UpdateItem &item)
{
    // At most one package download exists at a time; a previous one is detached before the member
    // is overwritten.
    discardPackageDownload();
    setState(StateDownloading);
    XS::makePath(downloadPath());
    // Has no parent: m_packageDownload owns it until discardPackageDownload or the destructor
    // frees it.
    auto *download = new XFileDownload;
    m_packageDownload = download;
    download->setReservedFreeSpace(0);
    download->setLimit(XNetworkContext::instance()->downloadLimit(), true);
    download->setTimeout(IdleTimeoutMs);
    download->setMaxSize(maxDownloadSize());
    // A discarded download may still have signals queued: each handler checks its sender.
    connect(download, &XFileDownload::downloadFailed, this,
        [this, download](int code, const QString &message) {
            if (m_packageDownload == download)
                onDownloadPackageFailed(code, message);
        });
    connect(download, &XFileDownload::downloadCompleted, this,
        [this, download](const QString &filePath) {
            if (m_packageDownload == download)
                onDownloadPackageCompleted(filePath);
        });
    connect(download, &XFileDownload::downloadProgress, this,
        [this, download](qint64 received, qint64 total, bool) {
            if (m_packageDownload == download && state() == StateDownloading)
                updateProgress(received, total, true);
        });
    download->startDownload(item.url, filePathInFolder(downloadPath(), item.url), item.md5, true);
}

void LvAppUpdate::onDownloadPackageCompleted(const QString &filePath)
{
    if (m_downloadList.isEmpty())
        return;
    // The list shrinking by one is also what makes updateProgress count this item as done.
    const UpdateItem item = m_downloadList.takeLast();
    // The file the download verified; its name differs from the link's only when an old file
    // could not be replaced.
    const QString name = QFileInfo(filePath).fileName();
    m_downloadedPackages.append(name);
    // What the context checks before it installs the file.
    m_downloadedHashes.insert(name, sha256OfFile(filePath));
    qDebug().noquote() << "[LvAppUpdate] package downloaded:" << name;

    // The queued function holds the guard and not `this`, which may be gone when the pause ends.
    const std::shared_ptr<Guard> guard = m_guard;
    m_dispatch->postLater(nullptr, QStringLiteral("delayDownload"), NextDownloadDelayMs, [guard] {
        // Kept until the call below is posted: the destructor needs the same mutex, so `owner`
        // stays valid for that long.
        QMutexLocker lock(&guard->mutex);
        LvAppUpdate *owner = guard->owner;
        if (!owner)
            return;
        // State, signals and the next download belong to the main thread.
        QMetaObject::invokeMethod(
            owner,
            [owner] {
                // The finished download is kept through the pause and released here, before
                // nextItem may create another.
                owner->discardPackageDownload();
                owner->nextItem();
            },
            Qt::QueuedConnection);
    });
}

void LvAppUpdate::onDownloadPackageFailed(int code, const QString &message)
{
    // In another state the failure is not reported and the download is only released.
    if (state() == StateDownloading) {
        // The failed item is still the last one, because only a completed download removes it.
        const QUrl url = m_downloadList.isEmpty() ? QUrl() : m_downloadList.constLast().url;
        qWarning().noquote() << "[FAIL] can't download from:" << XLogger::excerptUrl(url)
                             << "error:" << code << ":" << XLogger::excerpt(message);
        Q_EMIT downloadFailed(code, message);
        setState(StateFailed);
    }
    discardPackageDownload();
}

void LvAppUpdate::discardPackageDownload()
{
    // Emptying the member first makes the sender test in the handlers fail for anything this
    // download still delivers.
    XFileDownload *download = std::exchange(m_packageDownload, nullptr);
    if (!download)
        return;
    disconnect(download, nullptr, this, nullptr);
    download->stopDownload();
    // Deleted from the event loop, since this may run inside a signal of the same object.
    download->deleteLater();
}

void LvAppUpdate::updateProgress(qint64 received, qint64 total, bool package)
{
    const int items = m_runItems;
    // Of three items with two left in the list, one is done. The lower bound keeps the count from
    // going negative when the list is longer than m_runItems.
    const int done = qMax(0, items - int(m_downloadList.size()));
    // A download that does not tell its size counts as not begun.
    const double fraction = total > 0 ? qBound(0.0, double(received) / double(total), 1.0) : 0.0;
    double value = 0;
    if (!m_downloadList.isEmpty() && m_downloadList.constFirst().name == updatePackageName()) {
        // The packages fill the first tenth, the program's installer the rest.
        if (package)
            value = items > 1 ? (done + fraction) * 0.1 / (items - 1) : 0.0;
        else
            value = done > 0 ? fraction * 0.9 + 0.1 : fraction;
    } else if (items > 0) {
        // Packages only share the range evenly: the second of four at half gives 1.5 / 4 = 0.375.
        value = (done + fraction) / items;
    }
    value = qBound(0.0, value, 1.0);
    if (value == m_progress)
        return;
    m_progress = value;
    Q_EMIT progressChanged();
}

void LvAppUpdate::onStateChanged()
{
    // A failed check ends the check whatever its status, an unknown one too.
    if (state() == StateFailed && m_checking) {
        m_checking = false;
        Q_EMIT checkingChanged();
    }
    if (state() != StateDownloaded)
        return;
    const QString packageName = updatePackageName();
    QSettings settings;
    // Read first and then added to, so the records of installers from earlier runs stay and those
    // files can still be offered.
    QVariantMap installers = settings.value(kInstallerHashes).toMap();
    bool installerVerified = false;
    // Empties the list. The installer is normally what is left in it, as packages were taken out
    // one by one when they completed.
    while (!m_downloadList.isEmpty()) {
        const UpdateItem item = m_downloadList.takeLast();
        if (item.name != packageName)
            continue;
        m_mainInstaller = item;
        // From here on the item points to the file on disk, which is what onInstallUpdate and its
        // check for a valid URL expect.
        m_mainInstaller.url = QUrl::fromLocalFile(installerPath());
        qDebug().noquote() << "[LvAppUpdate] main app downloaded:"
                           << XLogger::excerpt(item.url.fileName(QUrl::FullyDecoded));
        // The base verified this file against the MD5: the local fall-back may offer it later.
        installers.insert(QFileInfo(installerPath()).fileName(), installerMd5());
        installerVerified = true;
    }
    // Two links can end in the same file name; the hashes are kept by name, so one entry per name
    // is enough.
    m_downloadedPackages.removeDuplicates();
    QVariantMap hashes;
    for (const QString &name : std::as_const(m_downloadedPackages))
        hashes.insert(name, m_downloadedHashes.value(name));
    settings.setValue(kDownloadedPackages, m_downloadedPackages);
    settings.setValue(kDownloadedPackageHashes, hashes);
    if (installerVerified)
        settings.setValue(kInstallerHashes, installers);
    XEnvironment::saveSettings(settings);
    // After the settings are saved, so that whoever reacts to the status finds the stored results.
    setStatus(StatusNewVersionDownloaded);
}

void LvAppUpdate::onStatusChanged()
{
    // An unknown status does not end the check by itself; if the check failed with it,
    // onStateChanged ends it.
    if (status() == StatusUnknown || !m_checking)
        return;
    m_checking = false;
    Q_EMIT checkingChanged();
}

void LvAppUpdate::onInstallUpdate(
    const QString &installerPath, const QStringList &params, InstallDoneFunction done)
{
    Q_UNUSED(installerPath)
    QSettings settings;
    settings.remove(QStringLiteral("hasBeenInitialized"));
    XEnvironment::saveSettings(settings);
    // A valid URL means that an installer is ready. It is run from the kept item and not from the
    // path passed in; without one there are only packages, which need a restart.
    if (m_mainInstaller.url.isValid()) {
        qDebug().noquote() << "[LvAppUpdate] Install main app" << m_mainInstaller.url.toString();
        TorvelAppUpdate::onInstallUpdate(m_mainInstaller.url.toLocalFile(), params, done);
        return;
    }
    qDebug("[LvAppUpdate] Restart app to load new packages");
    // Reported before the restart, which may end the process.
    done(StateCompleted);
    if (m_restart)
        m_restart();
    else
        XPlatform::restartApplication(false);
}

void LvAppUpdate::cleanupPackageFiles(bool remove)
{
    bool leftOver = false;
    const QFileInfoList entries
        = QDir(downloadPath())
              .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDir::Name);
    for (const QFileInfo &entry : entries) {
        // The entry's own name: the folders above it must not make it a package.
        if (!LvPackage::isPackageFile(entry.fileName()))
            continue;
        const QString path = entry.absoluteFilePath();
        qDebug().noquote() << "[LvAppUpdate] package file requires a cleanup:" << path;
        // Without `remove` this is only a look: each package file found counts as left over.
        if (!remove) {
            leftOver = true;
            continue;
        }
        // The listing includes folders. QFile::remove does not delete a folder, so one with a
        // package's name stays and counts as left over.
        const bool removed = QFile::remove(path);
        qDebug().noquote() << "[LvAppUpdate] cleanup package file:" << path
                           << (removed ? "true" : "false");
        if (!removed)
            leftOver = true;
    }
    if (leftOver == m_manualCleanupRequired)
        return;
    m_manualCleanupRequired = leftOver;
    Q_EMIT manualCleanupRequiredChanged();
}

void LvAppUpdate::openDownloadParentFolder()
{
    // For a folder URL that ends in a slash, ".." is the folder above it; without that slash it
    // would resolve one level higher.
    QDesktopServices::openUrl(downloadFolder().resolved(QUrl(QStringLiteral(".."))));
}
