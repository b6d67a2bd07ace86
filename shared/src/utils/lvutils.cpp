/*
 * Keeps one atomic flag for the process and wraps small file and meta-object queries; apart from
 * that flag and a constant expression, nothing is kept between calls.
 */
#include "lvutils.h"

#include <QFile>
#include <QRegularExpression>

#include <atomic>

namespace {

std::atomic_bool toolApp{false};

const QRegularExpression &qmlTypeExpression()
{
    // Built once, on the first call. The closing `.*` takes the rest of the name:
    // "Dial_QMLTYPE_12_QML_34" becomes "Dial".
    static const QRegularExpression re(QStringLiteral("_QMLTYPE_[0-9]*.*"));
    return re;
}

} // namespace

bool LvUtils::isToolApp()
{
    return toolApp.load();
}

void LvUtils::setIsToolApp(bool value)
{
    toolApp.store(value);
}

bool LvUtils::extendWritePermission(const QString &filePath)
{
    if (!QFile::exists(filePath))
        return false;
    // The owner only: a file made writable for everyone stays so when what follows fails.
    return QFile::setPermissions(filePath, QFile::permissions(filePath) | QFileDevice::WriteOwner);
}

QString LvUtils::className(const QObject *object)
{
    if (!object)
        return QString();
    QString name = QString::fromLatin1(object->metaObject()->className());
    if (!name.contains(QLatin1String("QMLTYPE")))
        return name;
    return name.remove(qmlTypeExpression());
}
