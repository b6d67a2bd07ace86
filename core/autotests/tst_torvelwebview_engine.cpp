// The web-view extra on a real WebEngineView under the harness's X server, both loaded by their
// QML modules after the application object exists, as the program loads them: HTML loaded,
// script run with its callback, the scroll-bar setting read back from the view's settings.

#include "torvelwebviewextra.h"
#include "xplatform.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

namespace {
constexpr int LoadTimeoutMs = 120000;
}

class TestTorvelWebViewEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extraDrivesAWebEngineView()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(LV_IMPORTS));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QtQuick.Window
import QtWebEngine
import Torvel.WebView
Window {
    width: 400; height: 300; visible: true
    property string text: ""
    property alias view: view
    property alias extra: extra
    WebEngineView { id: view; anchors.fill: parent }
    TorvelWebViewExtra { id: extra; target: view }
    readonly property bool interactive: TorvelWebViewHook.interactive
    function load() { return extra.loadHtml("<p id=x>hi</p>") }
    function run() {
        return extra.runJavaScript("document.getElementById('x').textContent",
                                   function(result) { text = result })
    }
}
)",
            QUrl(QStringLiteral("file:///webview.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        auto *view = root->property("view").value<QQuickItem *>();
        auto *extra = root->property("extra").value<TorvelWebViewExtra *>();
        QVERIFY(view && extra);
        QCOMPARE(extra->target(), view);
        QCOMPARE(root->property("interactive").toBool(), true);

        QVariant loaded;
        QVERIFY(QMetaObject::invokeMethod(root.get(), "load", Q_RETURN_ARG(QVariant, loaded)));
        QVERIFY(loaded.toBool());
        QTRY_VERIFY_WITH_TIMEOUT(
            view->property("loadProgress").toInt() == 100 && !view->property("loading").toBool(),
            LoadTimeoutMs);

        QVariant ran;
        QVERIFY(QMetaObject::invokeMethod(root.get(), "run", Q_RETURN_ARG(QVariant, ran)));
        QVERIFY(ran.toBool());
        QTRY_COMPARE_WITH_TIMEOUT(
            root->property("text").toString(), QStringLiteral("hi"), LoadTimeoutMs);

        // The extra's value (false) went into the view's settings with the target; a change
        // goes through and reloads the page.
        QObject *settings = view->property("settings").value<QObject *>();
        QVERIFY(settings);
        QCOMPARE(settings->property("showScrollBars").toBool(), false);
        extra->setShowScrollbars(true);
        QCOMPARE(settings->property("showScrollBars").toBool(), true);
        extra->setPlaybackRequiresUserGesture(true);
        QCOMPARE(settings->property("playbackRequiresUserGesture").toBool(), true);
    }
};

int main(int argc, char **argv)
{
    // Chromium refuses to run as root (CI) inside its sandbox.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    XPlatform::initializePlatform(argc, argv);
    QGuiApplication application(argc, argv);
    TestTorvelWebViewEngine test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_torvelwebview_engine.moc"
