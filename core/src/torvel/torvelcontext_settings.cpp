// TorvelContext: settings, environment, deferred QML functions, toasts, intents and data.

#include "torvelcontext.h"
#include "torvelcontext_p.h"

#include "xdispatch.h"
#include "xenvironment.h"
#include "xplatform.h"
#include "xqml.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QMetaMethod>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <memory>

namespace {

constexpr int ClearAttempts = 3;
// The pause follows each failed attempt, the last one included, so a folder that cannot be cleared
// costs three pauses, 6000 ms in all, before failure is reported.
constexpr int ClearRetryPauseMs = 2000;

// The value found, typed by the caller's default.
QVariant typedValue(const QVariant &found, const QVariant &def)
{
    if (!found.isValid())
        return def;
    // A text default needs no conversion. The value is returned as found, even if it is stored as
    // some other type.
    if (def.isValid() && def.typeId() == QMetaType::QString)
        return found;
    // Settings kept in text files come back as strings, so the default's type decides: "42" with
    // the default 7 becomes the integer 42. Text that does not parse gives 0 and not the default.
    // Without a default, or with one of another type, the string stays as it is.
    if (found.typeId() == QMetaType::QString) {
        switch (def.typeId()) {
        case QMetaType::Bool:
            return found.toBool();
        case QMetaType::Int:
            return found.toInt();
        case QMetaType::LongLong:
            return found.toLongLong();
        case QMetaType::Double:
            return found.toDouble();
        default:
            break;
        }
    }
    return found;
}

// One folder, up to three attempts. What the running QML engine keeps open below "/.qml" may
// stay.
bool clearDir(const QString &path, const TorvelContext::FolderRemover &remover,
    const TorvelContext::Pause &pause)
{
    for (int attempt = 1; attempt <= ClearAttempts; ++attempt) {
        // The remover is called anew on each attempt and may have deleted part of the folder
        // before it failed, so later attempts work on what is left.
        if (remover(path)) {
            qInfo().noquote() << "[DONE]" << path << "has been cleared";
            return true;
        }
        qWarning().noquote() << "[RETRY] fail to clear and retry clean" << path << "again";
        bool onlyEngineCache = true;
        // Lists the files that are left, hidden and system ones included, and stops at the first
        // outside "/.qml". Empty folders do not count: if no file is left, the flag stays true and
        // the folder passes as cleared.
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (onlyEngineCache && it.hasNext())
            onlyEngineCache = it.next().contains(QLatin1String("/.qml"));
        if (onlyEngineCache) {
            qInfo().noquote() << "[DONE]" << path << "has been cleared";
            return true;
        }
        pause(ClearRetryPauseMs);
    }
    qWarning().noquote() << "[FAIL] fail to clear" << path;
    return false;
}

} // namespace

QVariant TorvelContext::setting(const QString &key, const QVariant &def) const
{
    return typedValue(QSettings().value(key, def), def);
}

void TorvelContext::setSetting(const QString &key, const QVariant &value)
{
    QSettings settings;
    // Values from QML may arrive wrapped as JavaScript values, so they are unwrapped before they
    // reach the store.
    settings.setValue(key, XQml::unwrapValue(value));
    XEnvironment::saveSettings(settings);
}

bool TorvelContext::hasSetting(const QString &key) const
{
    return QSettings().contains(key);
}

void TorvelContext::removeSetting(const QString &key)
{
    QSettings settings;
    settings.remove(key);
    XEnvironment::saveSettings(settings);
}

void TorvelContext::clearSettings()
{
    // Listeners can still read the old settings during this signal. settingsCleared() follows once
    // the store has been emptied and saved.
    Q_EMIT aboutToClearSettings();
    QSettings settings;
    settings.clear();
    XEnvironment::saveSettings(settings);
    Q_EMIT settingsCleared();
}

QVariant TorvelContext::env(const QString &key, const QVariant &def) const
{
    return typedValue(XEnvironment::var(key), def);
}

void TorvelContext::setEnv(const QString &key, const QVariant &value)
{
    XEnvironment::varRef(key) = value;
}

QVariant TorvelContext::envSetting(const QString &key, const QVariant &def) const
{
    // The default is passed twice: to the lookup, and to typedValue(), which takes the result's
    // type from it.
    return typedValue(XEnvironment::varSetting(key, def), def);
}

QVariant TorvelContext::envChoice(
    const QString &key, const QString &select, const QVariant &def) const
{
    return typedValue(XEnvironment::varChoice(key, select), def);
}

QVariant TorvelContext::envDeviceChoice(const QString &key, const QVariant &def) const
{
    return typedValue(XEnvironment::varDeviceChoice(key), def);
}

QVariant TorvelContext::envDeviceSetting(const QString &key, const QVariant &def) const
{
    return typedValue(XEnvironment::varDeviceSetting(key), def);
}

namespace {

// Selects one of the four post calls of XDispatch. The delay is used by the two Later kinds, and
// the others are given 0.
enum class PostKind { Plain, Later, Unique, UniqueLater };

// The function as a task, or an empty task when there is nothing to post.
XDispatch::Function functionTask(const QJSValue &func)
{
    // Null and undefined count as no function and are passed over in silence, while any other
    // value that cannot be called gets a warning.
    if (func.isNull() || func.isUndefined())
        return {};
    if (!func.isCallable()) {
        qWarning().noquote() << "[FAIL] can not dispatch:" << func.toVariant();
        return {};
    }
    // Shared by the task's copies; the function goes with the last of them.
    auto holder = std::make_shared<QJSValue>(func);
    return [holder] {
        // Tested again when the task runs, because that can be long after the check at posting
        // time.
        if (holder->isCallable())
            holder->call();
    };
}

void postFunction(XDispatch &dispatch, PostKind kind, QObject *context, const QString &tag,
    qint64 ms, const QJSValue &func)
{
    XDispatch::Function task = functionTask(func);
    if (!task)
        return;
    switch (kind) {
    case PostKind::Plain:
        dispatch.post(context, tag, std::move(task));
        break;
    case PostKind::Later:
        dispatch.postLater(context, tag, ms, std::move(task));
        break;
    case PostKind::Unique:
        dispatch.postUnique(context, tag, std::move(task));
        break;
    case PostKind::UniqueLater:
        dispatch.postUniqueLater(context, tag, ms, std::move(task));
        break;
    }
}

} // namespace

// The post functions all end in postFunction() and differ in kind, tag and delay. They use
// qmlDispatch and not dispatch, which carries the toast timer.
void TorvelContext::post(QObject *context, const QJSValue &func)
{
    postFunction(*d->qmlDispatch, PostKind::Plain, context, QString(), 0, func);
}

void TorvelContext::post(QObject *context, const QString &tag, const QJSValue &func)
{
    postFunction(*d->qmlDispatch, PostKind::Plain, context, tag, 0, func);
}

void TorvelContext::postLater(QObject *context, qint64 ms, const QJSValue &func)
{
    postFunction(*d->qmlDispatch, PostKind::Later, context, QString(), ms, func);
}

void TorvelContext::postLater(QObject *context, const QString &tag, qint64 ms, const QJSValue &func)
{
    postFunction(*d->qmlDispatch, PostKind::Later, context, tag, ms, func);
}

void TorvelContext::postUnique(QObject *context, const QString &tag, const QJSValue &func)
{
    postFunction(*d->qmlDispatch, PostKind::Unique, context, tag, 0, func);
}

void TorvelContext::postUniqueLater(
    QObject *context, const QString &tag, qint64 ms, const QJSValue &func)
{
    postFunction(*d->qmlDispatch, PostKind::UniqueLater, context, tag, ms, func);
}

bool TorvelContext::postContains(QObject *context, const QString &tag) const
{
    return d->qmlDispatch->has(context, tag);
}

void TorvelContext::postCancel(QObject *context)
{
    // The empty tag is the same one that the overloads without a tag post under.
    d->qmlDispatch->remove(context, QString());
}

void TorvelContext::postCancel(QObject *context, const QString &tag)
{
    d->qmlDispatch->remove(context, tag);
}

void TorvelContext::postCancelAll()
{
    // This reaches the functions posted from QML alone. If it also dropped the toast timer,
    // toastShowing would stay true and later toasts would wait in the queue.
    d->qmlDispatch->removeAll(false);
}

void TorvelContext::showToast(const QString &message, qint64 duration)
{
    d->toasts.append({message, duration});
    checkToast();
}

// Shows queued toasts one after another. Two toasts of 2000 and 3000 ms posted together appear at
// 0 and 2000 ms, and the empty text that hides the display follows at 5000 ms.
void TorvelContext::checkToast()
{
    // The setting is read on each call, so switching toasts off drops the queue at the next check.
    if (!setting(QStringLiteral("toast"), false).toBool()) {
        d->toasts.clear();
        d->toastShowing = false;
        Q_EMIT toast(QString());
        return;
    }
    if (d->toastShowing)
        return;
    if (d->toasts.isEmpty()) {
        Q_EMIT toast(QString());
        return;
    }
    const TorvelContextPrivate::Toast next = d->toasts.takeFirst();
    // Set before the signal, so that a slot which calls showToast() just adds to the queue and
    // does not replace this toast.
    d->toastShowing = true;
    Q_EMIT toast(next.text);
    // The task is posted without a context object, so nothing ties it to this one. The guard turns
    // null if the context is destroyed before the time is up.
    QPointer<TorvelContext> guard(this);
    d->dispatch->postLater(nullptr, QString(), next.duration, [guard] {
        if (!guard)
            return;
        guard->d->toastShowing = false;
        guard->checkToast();
    });
}

// Offers the intent to the target and then to its ancestors until one sets "handled" to a nonzero
// number, which is returned. 0 means that no object handled it or that it was skipped.
int TorvelContext::startIntent(QObject *intent, QObject *target)
{
    if (!intent) {
        qWarning("[SKIP] skip intent: intent is null");
        return 0;
    }
    // Asked before a null target is replaced by the intent, so the check sees the target as the
    // caller gave it.
    if (isIntentBlocked(intent, target)) {
        qWarning("[SKIP] skip intent: intent is blocked");
        Q_EMIT intentBlocked(intent);
        return 0;
    }
    if (!target)
        target = intent;
    if (d->intentBlockDeadline.isValid() && d->intentBlockDeadline > QDateTime::currentDateTime()) {
        qInfo("[SKIP] skip intent: block time limitation");
        return 0;
    }
    QQmlProperty handled(intent, QStringLiteral("handled"));
    if (!handled.isWritable()) {
        qWarning("[SKIP] skip intent: intent does not have 'handled' property");
        return 0;
    }
    // Reset first, because an intent object can be started again and an old value would stop the
    // walk at the first object that has the signal.
    handled.write(0);

    int result = 0;
    const QVariant argument = QVariant::fromValue(intent);
    for (QObject *object = target; object && result == 0;) {
        const QMetaObject *meta = object->metaObject();
        const int index = meta->indexOfSignal("intent(QVariant)");
        if (index >= 0) {
            // The direct call runs handlers before it returns, so "handled" can be read on the
            // next line.
            meta->method(index).invoke(object, Qt::DirectConnection, Q_ARG(QVariant, argument));
            result = handled.read().toInt();
        }
        auto *item = qobject_cast<QQuickItem *>(object);
        // The visual parent comes before the QObject parent, since the two can differ for a QML
        // item. The QObject parent takes over where the visual chain ends, so the walk can go on
        // to objects that are not items.
        object = item && item->parentItem() ? item->parentItem() : object->parent();
    }
    return result;
}

void TorvelContext::blockIntent(qint64 ms)
{
    // A new call replaces the earlier deadline, even with a shorter one. Zero or less ends the
    // block.
    d->intentBlockDeadline = QDateTime::currentDateTime().addMSecs(ms);
}

void TorvelContext::clearData()
{
    Q_EMIT aboutToClearData();
    QStringList folders{XEnvironment::dataDirPath()};
    if (!XPlatform::isSupported(XPlatform::PlatformExternalStorage))
        folders.append(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // The functions are copied here, so a call to setClearDataSeams() during a run has no effect
    // on that run. An empty function stands for the default.
    FolderRemover remover = d->folderRemover;
    if (!remover)
        remover = [](const QString &path) { return QDir(path).removeRecursively(); };
    Pause pause = d->pause;
    if (!pause)
        pause = [](int ms) { QThread::msleep(ulong(ms)); };
    // Deleting and pausing can take seconds, so they run away from the calling thread. The closing
    // signal is therefore emitted from the background.
    XDispatch::runInBackground(this, [this, folders, remover, pause] {
        for (const QString &folder : folders) {
            // The first folder that cannot be cleared ends the run: later folders stay untouched,
            // and dataClearFailed() is emitted in place of dataCleared().
            if (!clearDir(folder, remover, pause)) {
                qWarning("[FAIL] fail to clear data");
                Q_EMIT dataClearFailed();
                return;
            }
        }
        qInfo("[DONE] data has been cleared");
        Q_EMIT dataCleared();
    });
}

void TorvelContext::setClearDataSeams(const FolderRemover &remover, const Pause &pause)
{
    d->folderRemover = remover;
    d->pause = pause;
}
