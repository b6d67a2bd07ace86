/*
 * Cleans monitor names and serials, then fills the gaps left by empty ones; the infos passed in
 * are changed in place.
 */
#include "monitoridentity.h"

namespace MonitorIdentity {

QString sanitize(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.trimmed()) {
        const char16_t u = c.unicode();
        const bool printable = u >= 0x20 && u <= 0x7e;
        out.append(printable && u != u'/' && u != u'\\' ? c : QChar(u'_'));
    }
    // The cut can end on a space, hence the second trim; the dot is checked last, on the final
    // first character.
    out = out.left(MaxLength).trimmed();
    if (out.startsWith(u'.'))
        out[0] = u'_';
    return out;
}

void finish(const QList<MonitorInfoPtr> &monitors)
{
    int nameless = 0;
    for (const MonitorInfoPtr &info : monitors) {
        if (!info)
            continue;
        QString model = sanitize(info->modelName());
        // The count grows with nameless monitors alone: the second of them is "Device 2" wherever
        // it stands in the list.
        if (model.isEmpty())
            model = QStringLiteral("Device %1").arg(++nameless);
        info->setModelName(model);
        QString serial = sanitize(info->serialNumber());
        if (serial.isEmpty())
            serial = sanitize(info->osMonitorID());
        info->setSerialNumber(serial);
    }
}

} // namespace MonitorIdentity
