/*
 * Checks how LvDBusHelper sends calls, judges replies and logs failures, both on the session bus
 * that main starts and with no bus at all. The call tests build a message with createMethodCall,
 * send it through callMethod, and then compare the reply with the captured warnings and, where a
 * fake service answers, with the calls it recorded. The case without a bus starts this same
 * executable again as a child, because Qt keeps one session bus connection per process and the
 * parent's is already live. The child prints its reply on standard output, where the parent picks
 * it up.
 */
#include "dbustesting.h"
#include "logcapture.h"
#include "lvdbushelper.h"
#include "lvgnomedbushelper.h"
#include "lvkdeplasmadbushelper.h"
#include "testdbusservice.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const char noBusChild[] = "--without-bus";

// Child mode, started without a reachable bus: the helpers construct and a call fails locally.
int runWithoutBus(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    LvGnomeDBusHelper gnome;
    LvKdePlasmaDBusHelper kde;
    LvDBusHelper helper;
    const QDBusMessage reply
        = helper.callMethod(LvDBusHelper::createMethodCall(QStringLiteral("org.lumivane.Test"),
            QStringLiteral("/"), QStringLiteral("org.lumivane.Test"), QStringLiteral("Ping")));
    // withoutBus compares this line as a whole, so the order of the fields and the bars between
    // them must match the text expected there.
    std::printf("%d|%s|%s\n", int(reply.type()), qPrintable(reply.errorName()),
        qPrintable(reply.errorMessage()));
    return 0;
}

// The warning of a refused call, quoted by Qt's own debug stream.
QString callFailedLine(const QDBusMessage &reply)
{
    QString line;
    // The temporary QDebug has written everything into line once it is destroyed at the end of
    // this statement, so the text is complete before it is chopped.
    QDebug(&line) << "[LvDBusHelper] call method failed:" << reply.errorName()
                  << reply.errorMessage();
    line.chop(1); // the separator QDebug leaves after the last item
    return line;
}

} // namespace

class TestLvDBusHelper : public QObject
{
    Q_OBJECT

public:
    // Keeps a plain pointer: main owns the bus and declares it before the test object, so the bus
    // outlives it.
    explicit TestLvDBusHelper(TestSessionBus *bus) : m_bus(bus) { }

private:
    TestSessionBus *m_bus;

private Q_SLOTS:
    // Automatic start is off: a name that the bus could start by a ".service" file stays down.
    void callDoesNotStartServices()
    {
        QTemporaryDir folder;
        // The started program creates this file, so its existence tells whether the bus ran the
        // service.
        const QString marker = folder.filePath(QStringLiteral("started"));
        QFile service(m_bus->serviceFolder() + QStringLiteral("/org.lumivane.Activatable.service"));
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write(QStringLiteral("[D-BUS Service]\nName=org.lumivane.Activatable\n"
                                     "Exec=/bin/sh -c 'echo started > %1'\n")
                          .arg(marker)
                          .toUtf8());
        // Closing flushes the text to disk, so that the bus finds a complete service file.
        service.close();
        const QDBusMessage call = LvDBusHelper::createMethodCall(
            QStringLiteral("org.lumivane.Activatable"), QStringLiteral("/"),
            QStringLiteral("org.lumivane.Activatable"), QStringLiteral("Ping"));
        QVERIFY(!call.autoStartService());

        LvDBusHelper helper;
        LogCapture capture(QtWarningMsg);
        const QDBusMessage reply = helper.callMethod(call);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(LogCapture::messages(), QStringList{callFailedLine(reply)});
        QVERIFY(!QFile::exists(marker));

        // The same call with automatic start does start it: the file above is a working one.
        QDBusMessage starting = call;
        starting.setAutoStartService(true);
        // Not waited for: the program never takes the name, so the bus answers only on timeout.
        QVERIFY(QDBusConnection::sessionBus().send(starting));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
    }

    void callPassesReplies_data()
    {
        QTest::addColumn<QVariantList>("answer");
        QTest::addColumn<QString>("errorName"); // set: the service refuses
        QTest::addColumn<int>("expectedArguments");
        QTest::newRow("one argument") << QVariantList{42} << QString() << 1;
        QTest::newRow("two arguments") << QVariantList{42, QStringLiteral("x")} << QString() << 2;
        // The -1 is a filler: the refused branch tests isReply against 0 instead.
        QTest::newRow("refused") << QVariantList() << QStringLiteral("org.lumivane.Error.Refused")
                                 << -1;
    }

    void callPassesReplies()
    {
        QFETCH(QVariantList, answer);
        QFETCH(QString, errorName);
        QFETCH(int, expectedArguments);
        TestDBusService fake(QStringLiteral("org.lumivane.Fake"), QStringLiteral("/fake"));
        QVERIFY(fake.isValid());
        if (errorName.isEmpty())
            fake.setReply(QStringLiteral("Ping"), answer);
        else
            fake.setError(QStringLiteral("Ping"), errorName, QStringLiteral("not today"));

        LvDBusHelper helper;
        LogCapture capture(QtWarningMsg);
        QDBusMessage call = LvDBusHelper::createMethodCall(fake.service(), fake.path(),
            QStringLiteral("org.lumivane.Fake"), QStringLiteral("Ping"));
        // One string argument lets the fake's record show that signature and content arrive
        // unchanged.
        call << QStringLiteral("hello");
        const QDBusMessage reply = helper.callMethod(call);

        QCOMPARE(fake.calls().size(), 1);
        QCOMPARE(fake.calls().constFirst().signature(), QStringLiteral("s"));
        QCOMPARE(fake.calls().constFirst().arguments(), QVariantList{QStringLiteral("hello")});
        if (errorName.isEmpty()) {
            QCOMPARE(reply.arguments(), answer);
            QVERIFY(LvDBusHelper::isReply(reply, expectedArguments));
            // The count has to match exactly: the answer {42, "x"} passes for 2 and fails for 3.
            QVERIFY(!LvDBusHelper::isReply(reply, expectedArguments + 1));
            QVERIFY(LogCapture::messages().isEmpty());
        } else {
            // An error does not count as a reply, even for a caller that expects no arguments.
            QVERIFY(!LvDBusHelper::isReply(reply, 0));
            QCOMPARE(LogCapture::messages(),
                QStringList{
                    QStringLiteral("[LvDBusHelper] call method failed: \"%1\" \"not today\"")
                        .arg(errorName)});
        }
    }

    void refusedSubscriptionIsLogged()
    {
        LvDBusHelper helper;
        LogCapture capture(QtWarningMsg);
        // The empty service name stands for any sender and deleteLater is a slot of every QObject,
        // so the malformed object path is what makes the subscription fail.
        helper.connectSignal(QString(), QStringLiteral("not a path"), QStringLiteral("org.x"),
            QStringLiteral("Changed"), &helper, SLOT(deleteLater()));
        QCOMPARE(LogCapture::messages().size(), 1);
        QVERIFY2(LogCapture::messages().constFirst().startsWith(
                     QLatin1String("[LvDBusHelper] connection failed \"")),
            qPrintable(LogCapture::text()));
        QVERIFY(LogCapture::messages().constFirst().contains(QLatin1String(" err: ")));
    }

    // No bus at all: calls fail locally without a warning; the helpers construct silently.
    void withoutBus()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child inherits the environment except for this address, whose socket does not exist,
        // so its connection attempt fails.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=/nonexistent/lumivane-bus"));
        // An inherited pattern could add text of its own to the log that is searched for "[Lv"
        // below.
        environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(noBusChild)});
        // This is false after a timeout and also when the child could not be started.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
            QStringLiteral("%1|%2|bus unconnected")
                .arg(int(QDBusMessage::ErrorMessage))
                .arg(QDBusError::errorString(QDBusError::Other)));
        const QString log = QString::fromUtf8(child.readAllStandardError());
        // Qt's warnings go to standard error, apart from the result line, so a helper's "[Lv"
        // prefix would show up here.
        QVERIFY2(!log.contains(QLatin1String("[Lv")), qPrintable(log));
    }
};

int main(int argc, char *argv[])
{
    // Decided before the bus is started and before qExec, which would try to read the argument as
    // one of its own options.
    if (argc == 2 && qstrcmp(argv[1], noBusChild) == 0)
        return runWithoutBus(argc, argv);
    // The bus comes first so that it is running before anything asks for the session bus, and it
    // is destroyed last, after the test and the application.
    TestSessionBus bus;
    if (!bus.start())
        return 1;
    QCoreApplication application(argc, argv);
    TestLvDBusHelper test(&bus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvdbushelper.moc"
