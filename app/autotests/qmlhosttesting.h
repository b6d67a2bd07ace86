#pragma once

// The program's engine over simulated monitors with the series package loaded, and a visible
// host window on the X server; every QML warning is collected.

#include "lvcontext.h"
#include "lvmonitormodel.h"
#include "lvstartup.h"
#include "xenvironment.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

// Q_ARG types as clang-format writes them ("QObject *"); Qt normalizes the name when it calls.
// clazy:excludeall=connect-not-normalized

class QmlHost : public QObject
{
public:
    // From initTestCase: the program's environment, the context over the simulator file with
    // `monitorCount` monitors, the packages and the engine. `beforeMonitors` runs once the
    // environment exists. True when the host window is exposed.
    bool start(const QByteArray &simFile, int monitorCount,
        const std::function<bool()> &beforeMonitors = {})
    {
        qputenv("LUMIVANE_MONITOR_BACKEND", "sim");
        qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
        qputenv("LUMIVANE_MONITOR_SIM", simFile);
        QGuiApplication::setQuitOnLastWindowClosed(false);
        LvContext::initialize();
        XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
            QStringLiteral("1.1.4.0"));
        LvStartup::registerHiddenValues();
        XEnvironment::initializeSettings();
        if (beforeMonitors && !beforeMonitors())
            return false;
        LvContext *context = LvContext::instance();
        QSignalSpy updated(context, &LvContext::monitorListUpdated);
        if (!updated.wait(30000))
            return false;
        context->setPackageFolderUrl(QUrl::fromLocalFile(QStringLiteral(LV_PACKAGE_DIR)));
        context->loadPackages();
        if (!context->packages().contains(QStringLiteral("KXPackage")))
            return false;
        context->setEulaAgreed(true);
        if (context->monitorList().size() != monitorCount)
            return false;

        m_engine = std::make_unique<QQmlApplicationEngine>();
        connect(m_engine.get(), &QQmlEngine::warnings, this,
            [this](const QList<QQmlError> &warnings) { m_warnings += warnings; });
        context->setEngine(m_engine.get());
        m_engine->addImportPath(QStringLiteral("qrc:///qml"));
        context->setPackagesEngine();

        QQmlComponent host(m_engine.get());
        host.setData(
            "import QtQuick\nWindow { width: 1200; height: 700; visible: true }\n", QUrl());
        m_host = qobject_cast<QQuickWindow *>(host.create());
        if (!m_host) {
            qWarning("%s", qPrintable(host.errorString()));
            return false;
        }
        return QTest::qWaitForWindowExposed(m_host);
    }

    // From cleanupTestCase.
    void stop()
    {
        LvContext::instance()->setWindow(nullptr);
        delete m_host;
        m_host = nullptr;
        m_engine.reset();
    }

    // From init: forgets the warnings so far; a QML message logged from now on fails the test
    // function.
    void clearWarnings()
    {
        m_warnings.clear();
        QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:|\\.qml|QML|qml:")));
    }

    // From cleanup: false after logging the warnings collected since the last call.
    bool takeWarnings()
    {
        QCoreApplication::processEvents();
        for (const QQmlError &warning : std::as_const(m_warnings))
            qWarning("%s", qPrintable(warning.toString()));
        const bool none = m_warnings.isEmpty();
        m_warnings.clear();
        return none;
    }

    // An object of the QML file at the URL with the initial properties, an item's parent the
    // host window's content; owned by the caller.
    QObject *make(const QUrl &url, const QVariantMap &properties)
    {
        QQmlComponent component(m_engine.get(), url);
        return make(component, properties);
    }

    // As above, of QML text standing at the URL.
    QObject *make(const QByteArray &qml, const QUrl &url, const QVariantMap &properties)
    {
        QQmlComponent component(m_engine.get());
        component.setData(qml, url);
        return make(component, properties);
    }

    QObject *make(QQmlComponent &component, const QVariantMap &properties)
    {
        // Qt 6.4 crashes making an object of a component that failed.
        if (!component.isReady()) {
            qWarning("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        QVariantMap initial = properties;
        if (!initial.contains(QStringLiteral("parent")))
            initial.insert(QStringLiteral("parent"), QVariant::fromValue(m_host->contentItem()));
        QObject *made = component.createWithInitialProperties(initial);
        if (!made)
            qWarning("%s", qPrintable(component.errorString()));
        return made;
    }

    // A widget of the series package for the monitor.
    QObject *widget(const QString &file, LvMonitorModel *monitor)
    {
        return make(QUrl(QStringLiteral("qrc:///KXPackage/qml/KXPackage/Widgets/") + file),
            {{QStringLiteral("monitor"), QVariant::fromValue(monitor)}});
    }

    // The page of a widget, made as the main window makes it; owned by the caller.
    QQuickItem *openPage(QObject *widget, qreal x)
    {
        auto *page = widget->property("page").value<QQmlComponent *>();
        QObject *made = nullptr;
        if (!page
            || !QMetaObject::invokeMethod(page, "createObject", Q_RETURN_ARG(QObject *, made),
                Q_ARG(QObject *, m_host->contentItem()), Q_ARG(QVariantMap, {})))
            return nullptr;
        auto *item = qobject_cast<QQuickItem *>(made);
        // The main window gives its pages the room of its widget column.
        if (item) {
            item->setPosition(QPointF(x, 0));
            item->setSize(QSizeF(320, m_host->height()));
        }
        return item;
    }

    // A QML value of the expression, with the imports given.
    QVariant evaluate(const QByteArray &imports, const QByteArray &expression)
    {
        QQmlComponent component(m_engine.get());
        component.setData(imports + "\nQtObject { property var value: " + expression + " }\n",
            QUrl(QStringLiteral("qrc:/qmlhost/evaluate.qml")));
        std::unique_ptr<QObject> object(component.create());
        if (!object) {
            qWarning("%s", qPrintable(component.errorString()));
            return {};
        }
        return object->property("value");
    }

    // Saves the item as it shows in the host window as <name>.png in the folder.
    bool saveShot(QQuickItem *item, const QString &folder, const QString &name) const
    {
        QCoreApplication::processEvents();
        // A popup's item stands in a window of its own.
        QQuickWindow *source = item->window() ? item->window() : m_host;
        const QImage window = source->grabWindow();
        const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                               .toAlignedRect()
                               .intersected(window.rect());
        if (area.isEmpty()) {
            qWarning("nothing of %s shows", qPrintable(name));
            return false;
        }
        return window.copy(area).save(folder + u'/' + name + u".png");
    }

    // The item of that object name among the root's children and visual descendants (a
    // repeater's delegates have no object parent).
    static QQuickItem *findItem(QObject *root, const QString &name)
    {
        if (!root)
            return nullptr;
        const QList<QQuickItem *> named = root->findChildren<QQuickItem *>(name);
        for (QQuickItem *found : named) {
            if (!isDropped(found, root))
                return found;
        }
        auto *rootItem = qobject_cast<QQuickItem *>(root);
        const QList<QQuickItem *> children
            = rootItem ? rootItem->childItems() : QList<QQuickItem *>();
        for (QQuickItem *child : children) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    // A loader that lets its item go takes it out of the scene at once and deletes it a turn
    // later: until then it still stands among the object children, its handlers dead.
    static bool isDropped(QQuickItem *item, QObject *root)
    {
        for (QObject *object = item; object && object != root; object = object->parent()) {
            auto *quickItem = qobject_cast<QQuickItem *>(object);
            if (quickItem && !quickItem->parentItem()
                && qobject_cast<QQuickItem *>(object->parent()))
                return true;
        }
        return false;
    }

    // Presses the slider at the position of `from`, drags it to that of `to` in steps past the
    // drag threshold, as a hand moves, and releases it there.
    static void dragSlider(QQuickItem *slider, double from, double to)
    {
        const auto point = [slider](double value) {
            const double left = slider->property("leftPadding").toDouble();
            const double available = slider->property("availableWidth").toDouble();
            const double handle = slider->property("availableHeight").toDouble();
            const double minimum = slider->property("from").toDouble();
            const double maximum = slider->property("to").toDouble();
            const double share = (value - minimum) / (maximum - minimum);
            return slider
                ->mapToScene(
                    QPointF(left + handle / 2 + share * (available - handle), slider->height() / 2))
                .toPoint();
        };
        QQuickWindow *window = slider->window();
        const QPoint start = point(from);
        const QPoint end = point(to);
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        const int steps = 4;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(window, start + (end - start) * i / steps);
        QTest::mouseRelease(window, Qt::LeftButton, {}, end);
    }

    // SIGNAL() of the object's signal of that name, whatever types QML gave its arguments.
    static QByteArray signalNamed(const QObject *object, const char *name)
    {
        const QMetaObject *meta = object->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == name)
                return "2" + method.methodSignature();
        }
        return {};
    }

    static LvMonitorModel *monitor(const QString &modelName)
    {
        const QList<LvMonitorModel *> models = LvContext::instance()->monitorList();
        for (LvMonitorModel *model : models) {
            if (model->modelName() == modelName)
                return model;
        }
        return nullptr;
    }

    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    QQuickWindow *host() const { return m_host; }

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_host = nullptr;
    QList<QQmlError> m_warnings;
};
