// The main window's frame, loaded from the program's resources as the start-up loads it.
#include "logcapture.h"
#include "lvcontext.h"
#include "lvstartup.h"
#include "xenvironment.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <memory>

class TestMainQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void closeHidesAndWakeUpShows();
    void wakeUpOfAShownWindow();

private:
    // Loads the window into a new engine and waits until it is exposed; null when loading fails,
    // the root is no Quick window or it never shows. The engine owns the window, so the pointer is
    // good only until the next call.
    QQuickWindow *load();
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

void TestMainQml::initTestCase()
{
    LogCapture::install();
    // The first test hides the only window, which could otherwise end the application before it is
    // shown again.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The window reads the program's context, made as the program makes it.
    LvContext::initialize();
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    QVERIFY(LvContext::instance());
}

QQuickWindow *TestMainQml::load()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:///qml"));
    // The counts of QML warnings and wake-up lines in the tests start from here, so each covers a
    // single load.
    LogCapture::clear();
    m_engine->load(LvStartup::mainQmlUrl());
    if (m_engine->rootObjects().isEmpty())
        return nullptr;
    auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
    if (window && !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

void TestMainQml::closeHidesAndWakeUpShows()
{
    QQuickWindow *window = load();
    QVERIFY(window);
    // Without a system frame the title bar is part of the page, which is why a click at window
    // coordinates can reach its close button.
    QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
    // No QML warning while loading.
    QCOMPARE(LogCapture::count(QStringLiteral(".qml:")), 0);

    // The title bar's close button, at its right end.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(window->width() - 24, 18));
    QTRY_VERIFY(!window->isVisible());

    // Called by name, since the function is defined in QML; the result is false when the window
    // has no such function. The call runs at once in this thread, so its log line can be counted
    // straight away.
    QVERIFY(QMetaObject::invokeMethod(window, "triggeredFromOtherInstance"));
    QCOMPARE(LogCapture::count(QStringLiteral("[GUI] triggered from other instance")), 1);
    QTRY_VERIFY(window->isVisible());
    QTRY_COMPARE(QGuiApplication::focusWindow(), window);
}

void TestMainQml::wakeUpOfAShownWindow()
{
    QQuickWindow *window = load();
    QVERIFY(window);
    const QRect geometry = window->geometry();
    QVERIFY(QMetaObject::invokeMethod(window, "triggeredFromOtherInstance"));
    QCOMPARE(LogCapture::count(QStringLiteral("[GUI] triggered from other instance")), 1);
    QVERIFY(window->isVisible());
    // The wake-up must leave a window that is already shown where it is, with the same size.
    QCOMPARE(window->geometry(), geometry);
}

QTEST_MAIN(TestMainQml)
#include "tst_mainqml.moc"
