#include "xs.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Number text as JSON and the lenient readers write it: 15 significant digits, shortest form.
QString numberText(double value)
{
    return QString::number(value, 'g', 15);
}

int colorChannel(float channel)
{
    return int(std::lround(double(channel) * 255.0));
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// True when the double truncated toward zero fits the integer type.
template <typename Int>
bool fitsTruncated(double value)
{
    if (!std::isfinite(value))
        return false;
    const double truncated = std::trunc(value);
    return truncated >= double(std::numeric_limits<Int>::min())
        && truncated < -double(std::numeric_limits<Int>::min());
}

// The integer readers: numbers that do not fit the result, NaN and infinities give the default.
template <typename Int>
Int optInteger(const QJsonValue &value, Int defaultValue)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::Double: {
        const double number = value.toDouble();
        return fitsTruncated<Int>(number) ? Int(number) : defaultValue;
    }
    case QJsonValue::String: {
        bool ok = false;
        Int number;
        if constexpr (sizeof(Int) == sizeof(int))
            number = value.toString().toInt(&ok, 10);
        else
            number = value.toString().toLongLong(&ok, 10);
        return ok ? number : defaultValue;
    }
    default:
        return defaultValue;
    }
}

QJsonValue scalarOrUndefined(QStringView text, bool *handled)
{
    *handled = true;
    if (text.isEmpty() || text == u"undefined")
        return QJsonValue(QJsonValue::Undefined);
    if (text == u"null")
        return QJsonValue(QJsonValue::Null);
    if (text == u"true")
        return QJsonValue(true);
    if (text == u"false")
        return QJsonValue(false);
    const QChar first = text.front();
    if (first == QLatin1Char('"') || first == QLatin1Char('\''))
        return QJsonValue(XS::fromStringLiteral(text));
    if (first == QLatin1Char('+') || first == QLatin1Char('-') || first.isDigit()) {
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok)
            return QJsonValue(number);
    }
    *handled = false;
    return QJsonValue(QJsonValue::Undefined);
}

QJsonValue parseDocument(const QByteArray &utf8)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError) {
        // The text may be a deciphered secret or a server reply: say where, never what.
        qWarning() << "[FAIL] json value parse error:" << error.errorString() << "at offset"
                   << error.offset << "of" << utf8.size() << "bytes";
        return QJsonValue(QJsonValue::Undefined);
    }
    if (document.isArray())
        return document.array();
    if (document.isObject())
        return document.object();
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace

bool XS::isNone(QStringView text)
{
    return text.isEmpty() || text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
}

QString XS::formatBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool XS::toBool(QStringView text)
{
    return text == u"1" || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

QString XS::formatColor(const QColor &color)
{
    const int a = colorChannel(color.alphaF());
    const int r = colorChannel(color.redF());
    const int g = colorChannel(color.greenF());
    const int b = colorChannel(color.blueF());
    if (a == 255)
        return QString::asprintf("#%02X%02X%02X", r, g, b);
    return QString::asprintf("#%02X%02X%02X%02X", a, r, g, b);
}

QColor XS::toColor(QStringView text)
{
    if (text.isEmpty())
        return QColor(Qt::transparent);
    return QColor::fromString(text);
}

QColor XS::blendColor(const QColor &first, const QColor &second, double ratio, double alpha)
{
    const auto mix = [ratio](float a, float b) {
        return float(double(a) * ratio + double(b) * (1.0 - ratio));
    };
    return QColor::fromRgbF(mix(first.redF(), second.redF()), mix(first.greenF(), second.greenF()),
        mix(first.blueF(), second.blueF()),
        float(double(mix(first.alphaF(), second.alphaF())) * alpha));
}

QColor XS::blendColor(const QColor &color, double alpha)
{
    QColor result = color;
    result.setAlphaF(float(double(color.alphaF()) * alpha));
    return result;
}

QString XS::formatDateTime(const QDateTime &time, const QTimeZone &zone)
{
    return time.toTimeZone(zone).toString(Qt::ISODateWithMs);
}

QDateTime XS::toDateTime(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    return QDateTime::fromString(text, Qt::ISODate).toLocalTime();
}

QString XS::formatDuration(qint64 ms, int resolution, bool fixedHours)
{
    QString text;
    // Unsigned, so that the magnitude of the smallest value does not overflow.
    quint64 m = quint64(ms);
    if (ms < 0) {
        text += QLatin1Char('-');
        m = 0 - m;
    }
    const quint64 hours = m / 3600000;
    const quint64 minutes = (m / 60000) % 60;
    const quint64 seconds = (m / 1000) % 60;
    const int fraction = int(m % 1000);

    if (fixedHours || hours > 0 || resolution >= 60000) {
        text += (fixedHours ? twoDigits(qint64(hours)) : QString::number(hours)) + QLatin1Char(':')
            + twoDigits(qint64(minutes));
    } else {
        text += QString::number(minutes);
    }
    if (resolution >= 60000)
        return text;
    text += QLatin1Char(':') + twoDigits(qint64(seconds));

    if (resolution == 0) {
        if (fraction != 0) {
            QString digits = QStringLiteral("%1").arg(fraction, 3, 10, QLatin1Char('0'));
            while (digits.endsWith(QLatin1Char('0')))
                digits.chop(1);
            text += QLatin1Char('.') + digits;
        }
    } else if (resolution <= 9) {
        text += QLatin1Char('.') + QStringLiteral("%1").arg(fraction, 3, 10, QLatin1Char('0'));
    } else if (resolution <= 99) {
        text += QLatin1Char('.') + twoDigits(fraction / 10);
    } else if (resolution <= 999) {
        text += QLatin1Char('.') + QString::number(fraction / 100);
    }
    return text;
}

qint64 XS::toDuration(QStringView text)
{
    const qint64 sign = text.startsWith(QLatin1Char('-')) ? -1 : 1;
    const QList<QStringView> parts = text.split(QLatin1Char(':'));

    bool ok = false;
    const double seconds = parts.last().toDouble(&ok);
    qint64 total = 0;
    if (ok && std::isfinite(seconds)) {
        const double milliseconds = std::fabs(std::trunc(seconds * 1000.0));
        // Out of range saturates instead of overflowing.
        total = milliseconds < 9.2e18 ? qint64(milliseconds) : qint64(9.2e18);
    }
    const auto addPart = [&](QStringView part, qint64 unit) {
        bool fits = false;
        const int value = part.toInt(&fits, 10);
        if (fits)
            total += qAbs(qint64(value)) * unit;
    };
    if (parts.size() >= 2)
        addPart(parts.at(parts.size() - 2), 60000);
    if (parts.size() >= 3)
        addPart(parts.at(parts.size() - 3), 3600000);
    return total * sign;
}

QUrl XS::adjustUrl(const QUrl &url, bool removeQuery, bool removeFragment)
{
    QUrl::FormattingOptions options = QUrl::None;
    if (removeQuery)
        options |= QUrl::RemoveQuery;
    if (removeFragment)
        options |= QUrl::RemoveFragment;
    return url.adjusted(options);
}

QUrl XS::resolveUrl(const QUrl &relative, const QUrl &base)
{
    return base.resolved(relative);
}

QUrl XS::resolveUrl(const QString &text, const QUrl &base)
{
    QUrl url(text, QUrl::TolerantMode);
    if (base.isLocalFile() && url.isRelative()) {
        // A file name may hold "?" and "#".
        url = QUrl();
        url.setPath(text, QUrl::DecodedMode);
    }
    return base.resolved(url);
}

QUrl XS::relativeUrl(const QUrl &url, const QUrl &base)
{
    if (!url.scheme().isEmpty() && url.scheme() != base.scheme())
        return url;
    if (!url.authority().isEmpty() && url.authority() != base.authority())
        return url;
    const QString p = url.path(QUrl::FullyDecoded);
    const QString b = base.path(QUrl::FullyDecoded);
    if (!p.startsWith(b))
        return url;

    qsizetype cut = -1;
    if (b.endsWith(QLatin1Char('/')))
        cut = b.size();
    else if (p.size() > b.size() && p.at(b.size()) == QLatin1Char('/'))
        cut = b.size() + 1;
    if (cut < 0)
        return url;

    QUrl result = url;
    result.setScheme(QString());
    result.setAuthority(QString());
    result.setPath(p.mid(cut), QUrl::DecodedMode);
    return result;
}

QUrl XS::baseUrl(const QUrl &url, bool asFolder)
{
    QUrl result = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    const QString path = result.path(QUrl::FullyDecoded);
    if (path.endsWith(QLatin1Char('/')))
        return result;
    if (asFolder) {
        result.setPath(path + QLatin1Char('/'), QUrl::DecodedMode);
    } else {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        result.setPath(slash < 0 ? QStringLiteral("/") : path.left(slash + 1), QUrl::DecodedMode);
    }
    return result;
}

QString XS::resolveLocalFile(const QUrl &url)
{
    if (!url.isValid())
        return QString();
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path(QUrl::FullyDecoded);
    if (url.isLocalFile())
        return url.toLocalFile();
    return QString();
}

QString XS::resolveLocalFile(const QUrl &url, const QDir &folder)
{
    if (!url.isValid())
        return QString();
    if (url.isRelative())
        return QDir(folder.absolutePath()).absoluteFilePath(url.path(QUrl::FullyDecoded));
    return resolveLocalFile(url);
}

QByteArray XS::toByteArray(const QJsonArray &array, bool indented)
{
    return QJsonDocument(array).toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
}

QByteArray XS::toByteArray(const QJsonObject &object, bool indented)
{
    return QJsonDocument(object).toJson(
        indented ? QJsonDocument::Indented : QJsonDocument::Compact);
}

QByteArray XS::formatJsonValue(const QJsonValue &value, bool indented)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QByteArrayLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QJsonValue::Double:
        return QByteArray::number(value.toDouble(), 'g', 15);
    case QJsonValue::String:
        return toStringLiteral(value.toString(), QLatin1Char('"')).toUtf8();
    case QJsonValue::Array:
        return toByteArray(value.toArray(), indented);
    case QJsonValue::Object:
        return toByteArray(value.toObject(), indented);
    case QJsonValue::Undefined:
        return QByteArrayLiteral("undefined");
    }
    return QByteArray();
}

QJsonValue XS::toJsonValue(QStringView text)
{
    bool handled = false;
    const QJsonValue value = scalarOrUndefined(text, &handled);
    if (handled)
        return value;
    return parseDocument(text.toUtf8());
}

QJsonValue XS::toJsonValue(const QByteArray &utf8)
{
    // Arrays and objects go to the parser as they are; only short scalars are decoded here.
    const char first = utf8.isEmpty() ? '\0' : utf8.front();
    if (first == '[' || first == '{')
        return parseDocument(utf8);
    bool handled = false;
    const QString text = QString::fromUtf8(utf8);
    const QJsonValue value = scalarOrUndefined(text, &handled);
    if (handled)
        return value;
    return parseDocument(utf8);
}

QString XS::toStringLiteral(QStringView text, QChar quote)
{
    QString result;
    result.reserve(text.size() + 2);
    result += quote;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 8:
            result += QLatin1String("\\b");
            continue;
        case 9:
            result += QLatin1String("\\t");
            continue;
        case 10:
            result += QLatin1String("\\n");
            continue;
        case 12:
            result += QLatin1String("\\f");
            continue;
        case 13:
            result += QLatin1String("\\r");
            continue;
        case u'\\':
            result += QLatin1String("\\\\");
            continue;
        default:
            break;
        }
        if (c == quote) {
            result += QLatin1Char('\\');
            result += c;
        } else if (c.unicode() < 32) {
            result += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        } else {
            result += c;
        }
    }
    result += quote;
    return result;
}

QString XS::fromStringLiteral(QStringView literal)
{
    if (literal.size() < 2 || literal.front() != literal.back())
        return QString();
    const QStringView body = literal.mid(1, literal.size() - 2);
    QString result;
    result.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c != QLatin1Char('\\')) {
            result += c;
            continue;
        }
        if (i + 1 >= body.size())
            break; // a backslash right before the closing quote is dropped
        const QChar e = body.at(++i);
        switch (e.unicode()) {
        case u'b':
            result += QChar(8);
            break;
        case u'f':
            result += QChar(12);
            break;
        case u'n':
            result += QChar(10);
            break;
        case u'r':
            result += QChar(13);
            break;
        case u't':
            result += QChar(9);
            break;
        case u'u': {
            const QStringView digits = body.mid(i + 1, 4);
            if (digits.size() == 4 && std::all_of(digits.begin(), digits.end(), isHexDigit)) {
                result += QChar(char16_t(digits.toUShort(nullptr, 16)));
                i += 4;
            } else {
                result += QLatin1String("\\u");
            }
            break;
        }
        default:
            result += e;
            break;
        }
    }
    return result;
}

QString XS::optString(const QJsonValue &value, const QString &defaultValue)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return formatBool(value.toBool());
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(toByteArray(value.toArray(), false));
    case QJsonValue::Object:
        return QString::fromUtf8(toByteArray(value.toObject(), false));
    default:
        return defaultValue;
    }
}

int XS::optInt(const QJsonValue &value, int defaultValue)
{
    return optInteger<int>(value, defaultValue);
}

qint64 XS::optInt64(const QJsonValue &value, qint64 defaultValue)
{
    return optInteger<qint64>(value, defaultValue);
}

double XS::optDouble(const QJsonValue &value, double defaultValue)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::String: {
        bool ok = false;
        const double number = value.toString().toDouble(&ok);
        return ok ? number : defaultValue;
    }
    default:
        return defaultValue;
    }
}

bool XS::optBool(const QJsonValue &value, bool defaultValue)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return std::fabs(value.toDouble()) > 1e-12;
    case QJsonValue::String:
        return toBool(value.toString());
    case QJsonValue::Array:
        return !value.toArray().isEmpty();
    case QJsonValue::Object:
        return !value.toObject().isEmpty();
    default:
        return defaultValue;
    }
}

QColor XS::optColor(const QJsonValue &value, const QColor &defaultValue)
{
    if (!value.isString())
        return defaultValue;
    const QColor color = QColor::fromString(value.toString());
    return color.isValid() ? color : defaultValue;
}

QDateTime XS::optDateTime(const QJsonValue &value, const QDateTime &defaultValue)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!fitsTruncated<qint64>(number))
            return defaultValue;
        return QDateTime::fromMSecsSinceEpoch(qint64(number)).toLocalTime();
    }
    if (value.isString()) {
        const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODate);
        return time.isValid() ? time.toLocalTime() : defaultValue;
    }
    return defaultValue;
}

QByteArray XS::optBinary(const QJsonValue &value)
{
    if (!value.isString())
        return QByteArray();
    return QByteArray::fromBase64(value.toString().toUtf8());
}
