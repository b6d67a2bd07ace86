#pragma once

#include "lvshared_export.h"

#include <QString>
#include <QUrl>

/*
 * One endpoint of the maker's servers, without a host: the environment key of its base URL, a
 * path relative to it, the HTTP method, the body content type and an API version.
 *
 * url() composes the request URL at every call, so a change of "server.location" (the server
 * region) reaches every later call. A plain value; any thread.
 */
class LVSHARED_EXPORT XServerUrl
{
public:
    // The update check: "ota.api", "tvservice_api/api/response.php", GET, version 0.
    static const XServerUrl CheckAppUpdate;

    XServerUrl(const QString &key, const QString &path, const QString &method, int version,
        const QString &contentType);
    // Under "server.api", with JSON bodies.
    XServerUrl(const QString &path, const QString &method, int version);

    QString key() const { return m_key; }
    QString path() const { return m_path; }
    QString method() const { return m_method; }
    QString contentType() const { return m_contentType; }
    int version() const { return m_version; }

    // The key's value, else its choice by "server.location" (a warning when neither exists),
    // then the key's ".prefix" value and "v<version>/" above 0; the path resolved against that
    // (RFC 3986), with "lang" = the system locale's BCP 47 name added to the query.
    QUrl url() const;

private:
    QString m_key;
    QString m_path;
    QString m_method;
    QString m_contentType;
    int m_version;
};
