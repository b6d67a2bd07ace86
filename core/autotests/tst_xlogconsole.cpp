#include "xenvironment.h"
#include "xlogconsole.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// A child that starts the environment, lets the terminal show warnings only, and logs.
int runConsoleChild()
{
    XEnvironment::initialize(
        QStringLiteral("ConsoleChild"), QStringLiteral("Console Child"), QStringLiteral("1.0"));
    XLogConsole *console = XEnvironment::logConsole();
    if (!console)
        return 2;
    console->setVerbose(false);
    console->addNote(QStringLiteral("no route"), QStringLiteral("Offline, as expected."));
    qDebug("[Child] debug line");
    qInfo("[Child] info line");
    for (int i = 0; i < 3; ++i) {
        qWarning("[Child] warning line");
        qWarning("[FAIL] no route to the server");
    }
    qCritical("[Child] error line");
    return 0;
}

struct Message
{
    QtMsgType type;
    QString text;
};

} // namespace

Q_DECLARE_METATYPE(QList<Message>)

class TestXLogConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pass_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<QList<Message>>("messages");
        // What the terminal shows: the text of each passed message, a note as "note:<text>".
        QTest::addColumn<QStringList>("shown");

        const QList<Message> start{
            {QtDebugMsg, QStringLiteral("[LvContext] sync")},
            {QtInfoMsg, QStringLiteral("using system network proxy")},
            {QtWarningMsg, QStringLiteral("[FAIL] server location is unknown")},
            {QtWarningMsg, QStringLiteral("[FAIL] server location is unknown")},
            {QtWarningMsg, QStringLiteral("[XNetworkCall] Protocol \"\" is unknown")},
            {QtCriticalMsg, QStringLiteral("[UI] broken")},
            {QtWarningMsg, QStringLiteral("[UI] broken")},
            {QtCriticalMsg, QStringLiteral("[UI] broken")},
        };
        QTest::newRow("calm: warnings and errors once, both conditions as one note")
            << false << start
            << QStringList{QStringLiteral("note:No network."), QStringLiteral("[UI] broken"),
                   QStringLiteral("[UI] broken")};
        QStringList everything;
        for (const Message &message : start)
            everything.append(message.text);
        QTest::newRow("verbose: every line as it came") << true << start << everything;
        QTest::newRow("calm: a fatal line always")
            << false
            << QList<Message>{{QtFatalMsg, QStringLiteral("[FATAL] end")},
                   {QtFatalMsg, QStringLiteral("[FATAL] end")}}
            << QStringList{QStringLiteral("[FATAL] end"), QStringLiteral("[FATAL] end")};
        QTest::newRow("calm: a note with the rest of the message, once for each")
            << false
            << QList<Message>{{QtWarningMsg, QStringLiteral("[Ctx] no support for: Device 1")},
                   {QtWarningMsg, QStringLiteral("[Ctx] no support for: Device 1 ")},
                   {QtWarningMsg, QStringLiteral("[Ctx] no support for: Device 2")}}
            << QStringList{QStringLiteral("note:Device 1 is not supported."),
                   QStringLiteral("note:Device 2 is not supported.")};
        QTest::newRow("calm: information only")
            << false << QList<Message>{{QtInfoMsg, QStringLiteral("pa_context_connect() failed")}}
            << QStringList();
    }

    void pass()
    {
        QFETCH(bool, verbose);
        QFETCH(QList<Message>, messages);
        QFETCH(QStringList, shown);

        XLogConsole console;
        QVERIFY(console.isVerbose());
        console.setVerbose(verbose);
        console.addNote(
            QStringLiteral("server location is unknown"), QStringLiteral("No network."));
        console.addNote(QStringLiteral("Protocol \"\" is unknown"), QStringLiteral("No network."));
        console.addNote(QStringLiteral("no support for:"), QStringLiteral("%1 is not supported."));
        QStringList passed;
        for (const Message &message : messages) {
            QtMsgType type = message.type;
            QString text = message.text + u" (place)";
            if (!console.pass(type, text, message.text))
                continue;
            if (type != message.type) {
                QCOMPARE(type, QtInfoMsg);
                passed.append(u"note:" + text);
            } else {
                // The place in the source only while verbose (and always for a fatal line).
                QCOMPARE(text,
                    verbose || type == QtFatalMsg ? message.text + u" (place)" : message.text);
                passed.append(message.text);
            }
        }
        QCOMPARE(passed, shown);
    }

    // Through the environment's message handler: the file keeps every line, the terminal shows
    // the warnings and errors once, a noted condition as its note, without place or level W.
    void handlerKeepsFileWhole()
    {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char *name : {"XDG_DATA_HOME", "QT_MESSAGE_PATTERN", "QT_LOGGING_RULES"})
            env.remove(QString::fromLatin1(name));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--console-child")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);

        const QStringList console
            = QString::fromLocal8Bit(child.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(console.size(), 3);
        QVERIFY2(console.at(0).startsWith(u"W ") && console.at(0).endsWith(u"[Child] warning line"),
            qPrintable(console.at(0)));
        QVERIFY2(
            console.at(1).startsWith(u"I ") && console.at(1).endsWith(u" Offline, as expected."),
            qPrintable(console.at(1)));
        QVERIFY2(console.at(2).startsWith(u"E ") && console.at(2).endsWith(u"[Child] error line"),
            qPrintable(console.at(2)));

        const QDir folder(home.path() + u"/.local/share/Zendrel/Console Child/log");
        const QStringList files = folder.entryList({QStringLiteral("*.log")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file(folder.filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        QCOMPARE(log.count("[Child] debug line"), 1);
        QCOMPARE(log.count("[Child] info line"), 1);
        QCOMPARE(log.count("[Child] warning line"), 3);
        QCOMPARE(log.count("[FAIL] no route to the server"), 3);
        // The file keeps where each warning came from.
        QVERIFY2(log.contains("[Child] warning line (tst_xlogconsole.cpp:"), log.constData());
        QVERIFY(!log.contains("Offline, as expected."));
    }

    // Past its memory a repeated text may show again; nothing is dropped for it.
    void rememberedTextsAreBounded()
    {
        XLogConsole console;
        console.setVerbose(false);
        for (qsizetype i = 0; i < XLogConsole::MaxRemembered + 10; ++i) {
            QtMsgType type = QtWarningMsg;
            QString text = QString::number(i);
            QVERIFY(console.pass(type, text, text));
        }
        QtMsgType type = QtWarningMsg;
        QString first = QStringLiteral("0");
        QVERIFY(!console.pass(type, first, first));
        QString late = QString::number(XLogConsole::MaxRemembered + 5);
        QVERIFY(console.pass(type, late, late));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--console-child") == 0)
        return runConsoleChild();
    TestXLogConsole test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_xlogconsole.moc"
