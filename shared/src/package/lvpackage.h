#pragma once

#include "lvactioninterface.h"
#include "lvpackagesinterface.h"
#include "lvshared_export.h"

#include <QObject>
#include <QUrl>

#include <initializer_list>
#include <memory>

class LvPackagePrivate;
class QQmlEngine;

/*
 * The package object every feature package plug-in returns: its name (the class name), the
 * resource paths of its QML module, its widgets and popups, and the strings object its QML reads.
 * A concrete package adds the served models, the widget list, the theme colour and the model
 * constructor. Main thread.
 */
class LVSHARED_EXPORT LvPackage : public QObject, public LvPackagesInterface
{
    Q_OBJECT
    Q_INTERFACES(LvPackagesInterface)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QList<QUrl> widgets READ widgets CONSTANT)
    Q_PROPERTY(QColor themeColor READ themeColor CONSTANT)
    Q_PROPERTY(QObject *translator READ translator CONSTANT)

public:
    explicit LvPackage(QObject *parent = nullptr);
    ~LvPackage() override;

    // The meta-object's class name.
    virtual QString name() const override;
    // The strings object made by setEngine, or null.
    virtual QObject *translator() const override;

    // "<name>/qml/<name>": the root of the package's QML resources.
    QString qmlBasePath() const;
    // The first widget whose file base name (up to the first dot) equals the name exactly;
    // empty when none does.
    QUrl widgetUrl(const QString &widgetName) const;
    // The same for the class name of an item made from a widget's QML file.
    QUrl widgetUrl(QObject *widgetItem) const;
    // The popup that edits a flow or focus action of the title; empty for titles without one.
    Q_INVOKABLE QUrl actionPopup(LvActionInterface::ActionTitle actionTitle) const;

    // A feature module: its monitor model's package name, or for a model made without package
    // its class name with "MonitorModel" replaced by "Package". An object made by QML: the
    // "...Package" folder before "/qml/" in its context URL. Otherwise empty. Any thread.
    static QString packageName(const QObject *object);
    // "qrc:/images/packages/x.svg" of an object of package P gives "qrc:/P/images/packages/x.svg";
    // other schemes, paths without "images/packages" or "audios/packages" and objects without a
    // package keep the URL. Any thread.
    static QUrl resolvedResourceUrl(const QUrl &url, const QObject *object);
    // "(lib)NamePackage…" with a "dll", "dylib" or "so" suffix part. Any thread.
    static bool isPackageFile(const QString &fileName);
    // "NamePackage" of a package file, else empty. Any thread.
    static QString getPackageName(const QString &fileName);

    // Makes the strings object: the package's "Helpers/PackageStrings.qml" when its resources
    // hold one, else PackageStringsBase of Lumivane.Tools. Null releases the strings object.
    void setEngine(QQmlEngine *engine);
    QQmlEngine *engine() const;

protected:
    // The URLs of the given files of the package's "Widgets" folder, in order. The main window
    // creates every listed widget, so a file not in the resources stays out until it is built.
    QList<QUrl> existingWidgetUrls(std::initializer_list<const char *> files) const;

private:
    Q_DISABLE_COPY_MOVE(LvPackage)
    std::unique_ptr<LvPackagePrivate> const d;
};
