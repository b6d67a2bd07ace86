// One life of a program that reports analytics, for the restart tests of the pending records.
//
//   helper_analytics_restart append <url> <count>         offline: records <count> events, says
//                                                         "appended" and waits to be killed
//   helper_analytics_restart append-online <url> <count>  the same, then goes online and uploads
//                                                         until it is killed
//   helper_analytics_restart upload <url>                 online: uploads what is pending, says
//                                                         "uploaded" and ends
//
// First it says "home <folder>": where the pending files are. Records go to <url> with Matomo's
// bulk request; the cycle runs at a hundredth of its real delays.
#include "torvelanalytics.h"
#include "xanalyticsqueue.h"
#include "xenvironment.h"
#include "xmatomoanalyticsservice.h"
#include "xnetworkcontext.h"
#include "xs.h"

#include "analyticstesting.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Calls `done` once `condition` holds, looking every 10 ms.
void when(const std::function<bool()> &condition, const std::function<void()> &done)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, condition, done] {
        if (!condition())
            return;
        timer->deleteLater();
        done();
    });
    timer->start(10);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args.at(1);
    const int count = args.value(3).toInt();

    XEnvironment::initialize(
        QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0"));
    AnalyticsTesting::FakeNetwork::install();
    XS::setSecurityCode(XS::Core, QStringLiteral("restart-helper-code"));
    XEnvironment::varRef(QStringLiteral("server.location")) = QStringLiteral("world");
    XEnvironment::varRef(QStringLiteral("analytics.matomo.api.world")) = args.at(2);
    XEnvironment::varRef(QStringLiteral("analytics.matomo.token.world")) = QString::fromLatin1(
        XS::encryptData(XS::Core, QByteArrayLiteral("restart-token")).toHex());
    XEnvironment::varRef(QStringLiteral("analytics.matomo.idsite.world")) = QStringLiteral("7");
    XAnalyticsQueue::setDelayScale(0.01);

    XMatomoAnalyticsService service;
    service.setRunning(true);
    const QString pending = XEnvironment::homeDirPath() + QStringLiteral("/MatomoAnalytics.log");
    const QString upload = pending + QStringLiteral(".old");
    say(QStringLiteral("home ") + XEnvironment::homeDirPath());

    if (mode == QLatin1String("upload")) {
        AnalyticsTesting::FakeNetwork::set(true);
        when([&] { return !QFile::exists(pending) && !QFile::exists(upload); },
            [] {
                say(QStringLiteral("uploaded"));
                QCoreApplication::exit(0);
            });
        QTimer::singleShot(20000, &app, [] {
            say(QStringLiteral("timeout"));
            QCoreApplication::exit(1);
        });
        return app.exec();
    }

    for (int i = 0; i < count; ++i) {
        TorvelAnalytics::instance()->postEvent(QStringLiteral("restart"), QStringLiteral("append"),
            QString(), {{QStringLiteral("dimension1"), QString::number(i)}});
    }
    when([&] { return XS::loadData(pending).count('\n') >= count; },
        [mode] {
            say(QStringLiteral("appended"));
            if (mode == QLatin1String("append-online"))
                AnalyticsTesting::FakeNetwork::set(true);
        });
    return app.exec();
}
