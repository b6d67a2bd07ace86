#include "lvutils.h"

#include "lvmonitormodel.h"
#include "lvpackage.h"

#include <QFile>
#include <QMimeData>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>

#include <atomic>

namespace {

std::atomic_bool toolApp{false};

const QRegularExpression &qmlPackageExpression()
{
    static const QRegularExpression re(QStringLiteral(".*/(\\D+Package)/qml/"));
    return re;
}

const QRegularExpression &resourceExpression()
{
    static const QRegularExpression re(QStringLiteral("(audios|images)/packages"));
    return re;
}

const QRegularExpression &qmlTypeExpression()
{
    static const QRegularExpression re(QStringLiteral("_QMLTYPE_[0-9]*.*"));
    return re;
}

// This platform's shared libraries end in ".so" (possibly followed by a version).
const QRegularExpression &packageFileExpression()
{
    static const QRegularExpression re(
        QStringLiteral("(lib)?(\\D+Package).*\\.(dll|dylib|so(?=$|\\.))"));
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

QString LvUtils::packageName(const QObject *object)
{
    if (!object)
        return QString();
    if (object->inherits("LvModelModuleInterface")) {
        // A module's parent is its monitor model.
        const auto *model = qobject_cast<const LvMonitorModel *>(object->parent());
        if (!model)
            return QString();
        if (const LvPackage *package = model->package())
            return package->name();
        // A model made without a package answers by its class name.
        return QString::fromLatin1(model->metaObject()->className())
            .replace(QLatin1String("MonitorModel"), QLatin1String("Package"));
    }
    if (const QQmlContext *context = qmlContext(object)) {
        const QRegularExpressionMatch match
            = qmlPackageExpression().match(context->baseUrl().toString());
        return match.hasMatch() ? match.captured(1) : QString();
    }
    return QString();
}

QUrl LvUtils::resolvedResourceUrl(const QUrl &url, const QObject *object)
{
    const QString name = packageName(object);
    if (name.isEmpty() || url.scheme() != QLatin1String("qrc"))
        return url;
    QString path = url.path(QUrl::FullyDecoded);
    const QRegularExpressionMatch match = resourceExpression().match(path);
    if (!match.hasMatch())
        return url;
    path.insert(match.capturedStart(), name + u'/');
    QUrl resolved(path, QUrl::TolerantMode);
    resolved.setScheme(url.scheme());
    return resolved;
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

bool LvUtils::isPackageFile(const QString &fileName)
{
    return packageFileExpression().match(fileName).hasMatch();
}

QString LvUtils::getPackageName(const QString &fileName)
{
    const QRegularExpressionMatch match = packageFileExpression().match(fileName);
    return match.hasMatch() ? match.captured(2) : QString();
}

QMimeData *LvUtils::copyMimeData(const QMimeData *source)
{
    auto *copy = new QMimeData;
    const QStringList formats = source->formats();
    for (const QString &format : formats)
        copy->setData(format, source->data(format));
    copy->setText(source->text());
    copy->setUrls(source->urls());
    copy->setColorData(source->colorData());
    copy->setImageData(source->imageData());
    return copy;
}

bool LvUtils::isMimeDataEqual(const QMimeData *first, const QMimeData *second)
{
    if (!first && !second)
        return true;
    if (!first || !second)
        return false;
    const QStringList formats = first->formats();
    for (const QString &format : formats) {
        if (first->data(format) != second->data(format))
            return false;
    }
    return first->text() == second->text() && first->urls() == second->urls()
        && first->colorData() == second->colorData() && first->imageData() == second->imageData();
}
