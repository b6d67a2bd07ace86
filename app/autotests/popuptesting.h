#pragma once
// The program's windows in a QML engine on the test's X server: the application context over
// simulated monitors, the windows' items found and pressed as a user would.
#include "lvcontext.h"
#include "lvstartup.h"
#include "xenvironment.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace PopupTesting {

// The context and the settings as the program makes them, with no monitor connected; false when
// the monitor list never arrived.
inline bool startContext()
{
    qputenv("LUMIVANE_MONITOR_BACKEND", "sim");
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LUMIVANE_MONITOR_SIM", LV_APP_TEST_DATA "/monitors_none.json");
    QGuiApplication::setQuitOnLastWindowClosed(false);
    LvContext::initialize();
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    QSignalSpy updated(LvContext::instance(), &LvContext::monitorListUpdated);
    return updated.wait(30000);
}

// An engine with the program's module path and the context's file selectors.
inline std::unique_ptr<QQmlEngine> makeEngine()
{
    auto engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:///qml"));
    LvContext::instance()->setEngine(engine.get());
    return engine;
}

// A window of module "Lumivane.Popups" with its initial properties; null (and a warning) when
// it cannot be made.
inline QQuickWindow *makeWindow(
    QQmlEngine *engine, const QByteArray &type, const QVariantMap &properties = {})
{
    QQmlComponent component(engine);
    component.setData("import Lumivane.Popups\n" + type + " {}\n",
        QUrl(QStringLiteral("qrc:/popup_test/Test.qml")));
    QObject *object = component.createWithInitialProperties(properties);
    if (!object)
        qWarning("%s", qPrintable(component.errorString()));
    return qobject_cast<QQuickWindow *>(object);
}

// True once the window is exposed with its content: a dialog loads its content when it hears
// that it is shown, which may come after the exposure.
inline bool waitForContent(QQuickWindow *window)
{
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    if (window->metaObject()->indexOfProperty("content") < 0)
        return true;
    return QTest::qWaitFor(
        [window] { return window->property("content").value<QObject *>() != nullptr; }, 10000);
}

// Opens the window as the popup controller does and waits until a user could see it.
inline bool open(QQuickWindow *window, const QVariantMap &properties = {})
{
    QMetaObject::invokeMethod(window, "openFor", Q_ARG(QVariant, QVariant(properties)));
    return waitForContent(window);
}

// Every item below root that is effectively visible and passes the filter, in tree order.
inline QList<QQuickItem *> visibleItems(
    QQuickItem *root, const std::function<bool(QQuickItem *)> &filter)
{
    QList<QQuickItem *> found;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (!child->isVisible())
            continue;
        if (filter(child))
            found.append(child);
        found += visibleItems(child, filter);
    }
    return found;
}

// The visible texts of the items with that object name; of every text item without one.
inline QStringList visibleTexts(QQuickWindow *window, const QString &objectName = {})
{
    QStringList texts;
    const QList<QQuickItem *> items
        = visibleItems(window->contentItem(), [&objectName](QQuickItem *item) {
              return objectName.isEmpty() ? item->inherits("QQuickText")
                                          : item->objectName() == objectName;
          });
    for (QQuickItem *item : items)
        texts << item->property("text").toString();
    return texts;
}

// The labelled buttons (the title bar's close button has a picture only).
inline QStringList buttonTexts(QQuickWindow *window)
{
    QStringList texts;
    const QList<QQuickItem *> items = visibleItems(window->contentItem(), [](QQuickItem *item) {
        return item->inherits("QQuickAbstractButton")
            && !item->property("text").toString().isEmpty();
    });
    for (QQuickItem *item : items)
        texts << item->property("text").toString();
    return texts;
}

inline QQuickItem *button(QQuickWindow *window, const QString &text)
{
    const QList<QQuickItem *> items
        = visibleItems(window->contentItem(), [&text](QQuickItem *item) {
              return item->inherits("QQuickAbstractButton") && item->property("text") == text;
          });
    return items.size() == 1 ? items.constFirst() : nullptr;
}

// A left click in the middle of the item.
inline void click(QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
}

} // namespace PopupTesting
