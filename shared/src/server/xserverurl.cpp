/*
 * Describes one endpoint and builds its URL on demand from environment values, which must
 * therefore be in place when url() is called, not when the object is made.
 */
#include "xserverurl.h"

#include "xenvironment.h"

#include <QDebug>
#include <QLocale>
#include <QUrlQuery>

const XServerUrl XServerUrl::CheckAppUpdate(QStringLiteral("ota.api"),
    QStringLiteral("tvservice_api/api/response.php"), QStringLiteral("GET"), 0,
    QStringLiteral("application/json"));

XServerUrl::XServerUrl(const QString &key, const QString &path, const QString &method, int version,
    const QString &contentType)
    : m_key(key), m_path(path), m_method(method), m_contentType(contentType), m_version(version)
{ }

XServerUrl::XServerUrl(const QString &path, const QString &method, int version)
    : XServerUrl(
        QStringLiteral("server.api"), path, method, version, QStringLiteral("application/json"))
{ }

QUrl XServerUrl::url() const
{
    QString base = XEnvironment::var(m_key).toString();
    if (base.isEmpty()) {
        base = XEnvironment::varChoice(m_key, QStringLiteral("server.location")).toString();
        if (base.isEmpty())
            qWarning().noquote() << "[FAIL] server location is unknown";
    }
    base += XEnvironment::var(m_key + QLatin1String(".prefix")).toString();
    if (m_version > 0)
        base += QStringLiteral("v%1/").arg(m_version);

    // Resolving drops what follows the base's last slash: with base path "/api/" the path "items"
    // gives "/api/items", with "/api" it gives "/items". Hence the slash after the version, as in
    // "v2/".
    QUrl url = QUrl(base).resolved(QUrl(m_path));
    // Starts from the path's own query, so its items are kept beside "lang".
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("lang"), QLocale::system().bcp47Name());
    url.setQuery(query);
    return url;
}
