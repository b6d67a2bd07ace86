#pragma once

// The program's engine over simulated monitors with the series package loaded, and a visible
// host window on the X server; every QML warning is collected.

#include "lvcontext.h"
#include "lvmonitormodel.h"
#include "lvstartup.h"
#include "xenvironment.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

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
        m_engine->addImportPath(QStringLiteral(LV_APP_TEST_DATA "/sharedqml/imports"));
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
