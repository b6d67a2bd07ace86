/*
 * Holds the state and the steps the analytics services have in common. start() builds the
 * dispatcher and then the queue on it, stop() undoes this in reverse, and between them evaluate()
 * and applyState() move the service between active and inactive. The properties share one mutex,
 * which complete() holds while it fills a record, so a record is built from one consistent set of
 * values.
 */
#include "xanalyticsservice_p.h"

#include "xdispatch.h"
#include "xenvironment.h"
#include "xs.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>

XAnalyticsServicePrivate::XAnalyticsServicePrivate() = default;

XAnalyticsServicePrivate::~XAnalyticsServicePrivate() = default;

void XAnalyticsServicePrivate::start(QObject *service, const XAnalyticsQueue::Settings &settings,
    XAnalyticsQueue::PrepareFunction prepare, XAnalyticsQueue::RequestFunction makeRequest)
{
    dispatch
        = QSharedPointer<XDispatch>::create(XDispatch::global(QStringLiteral("TorvelAnalytics")));
    XAnalyticsQueue::Hooks hooks;
    // Captures this object, so the queue must be gone before it is; stop() sees to that.
    hooks.isActive = [this] { return read(active); };
    hooks.prepare = std::move(prepare);
    hooks.makeRequest = std::move(makeRequest);
    queue = std::make_unique<XAnalyticsQueue>(service, dispatch, settings, hooks);
}

void XAnalyticsServicePrivate::stop(QObject *service)
{
    // No report may reach the handlers once the object is going.
    if (hub)
        QObject::disconnect(hub, nullptr, service, nullptr);
    if (network)
        QObject::disconnect(network, nullptr, service, nullptr);
    queue.reset();
}

XAnalyticsServicePrivate::StateChange XAnalyticsServicePrivate::evaluate()
{
    QMutexLocker locker(&mutex);
    const bool shouldBeActive = running && endpoint.isValid() && !token.isEmpty();
    // Only a transition is passed on, so setting a second token on an active service schedules
    // nothing.
    if (shouldBeActive == active)
        return Unchanged;
    active = shouldBeActive;
    return active ? BecameActive : BecameInactive;
}

void XAnalyticsServicePrivate::applyState(StateChange change, const std::function<void()> &changed)
{
    if (change == Unchanged)
        return;
    // Called without the mutex held, since slots may read the properties. It also precedes the
    // scheduling, so listeners hear of the change first.
    changed();
    if (change == BecameActive)
        queue->uploadLater(100);
    else
        dispatch->removeAll(false);
}

QString XAnalyticsServicePrivate::storedIdentity()
{
    const QString key = QStringLiteral("Analytics/uuid");
    QSettings settings;
    QString identity = settings.value(key).toString();
    if (identity.isEmpty()) {
        identity = XS::makeUuid();
        settings.setValue(key, identity);
        XEnvironment::saveSettings(settings);
    }
    return identity;
}

QString XAnalyticsServicePrivate::decipherVariable(const QString &name)
{
    const QString choice = QStringLiteral("server.location");
    // The variable with the application's name wins; the plain one is read only when that is
    // empty.
    QByteArray hex = XEnvironment::varChoice(
        name + QLatin1Char('.') + QCoreApplication::applicationName(), choice)
                         .toByteArray();
    if (hex.isEmpty())
        hex = XEnvironment::varChoice(name, choice).toByteArray();
    if (hex.isEmpty())
        return QString();
    return QString::fromUtf8(XS::decryptData(XS::Core, QByteArray::fromHex(hex)));
}

QString XAnalyticsServicePrivate::localeName()
{
    return QLocale().bcp47Name();
}

void XAnalyticsServicePrivate::merge(QVariantMap &record, const QVariantMap &props,
    const QVariantMap &params, const QMap<QString, QString> &mapping)
{
    // A property replaces a fixed field that newRecord() already set under the same key.
    for (auto it = props.constBegin(); it != props.constEnd(); ++it)
        record.insert(mapping.value(it.key(), it.key()), it.value());
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        // Compared after renaming. With "title" mapped to "name", a property title=A is stored as
        // name=A, and a parameter title=B is then dropped because "name" is taken.
        const QString key = mapping.value(it.key(), it.key());
        if (!record.contains(key))
            record.insert(key, it.value());
    }
}

bool XAnalyticsServicePrivate::complete(QVariantMap &record, const QVariantMap &props,
    const QVariantMap &params, const QString &identityKey) const
{
    QMutexLocker locker(&mutex);
    if (!active)
        return false;
    merge(record, props, params, mapping);
    if (!userIdentity.isEmpty())
        record.insert(QStringLiteral("uid"), userIdentity);
    // An identity that came with the properties or parameters stays, unlike "uid" above, which the
    // user identity overwrites.
    if (!record.contains(identityKey) && !clientIdentity.isEmpty())
        record.insert(identityKey, clientIdentity);
    return true;
}
