#include "torvelcontext.h"
#include "xenvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The marker rule against the X server's clipboard, with another program as the owner.
class TestTorvelContextClipboard : public QObject
{
    Q_OBJECT

private:
    TorvelContext *m_context = nullptr;

    // Another program that owns the clipboard with the text until it is stopped.
    std::unique_ptr<QProcess> copyInOtherProgram(const QString &text)
    {
        auto program = std::make_unique<QProcess>();
        program->start(QStringLiteral(LV_CONTEXT_HELPER), {QStringLiteral("copy"), text});
        if (!program->waitForReadyRead(30000) || !program->readLine().startsWith("ready"))
            return nullptr;
        return program;
    }

    static bool stop(QProcess *program)
    {
        program->closeWriteChannel();
        return program->waitForFinished(30000) && program->exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0.0"));
        m_context = TorvelContext::instance();
        QVERIFY(m_context);
    }

    void ownAndForeignWrites()
    {
        QSignalSpy changed(m_context, &TorvelContext::clipboardChanged);
        m_context->setClipboardText(QStringLiteral("mine"));
        QCOMPARE(changed.count(), 1);

        // Each write of another program counts, the same text twice included; the server's
        // notice of our own write (it comes before theirs) does not.
        std::unique_ptr<QProcess> first = copyInOtherProgram(QStringLiteral("theirs"));
        QVERIFY(first);
        QTRY_COMPARE_WITH_TIMEOUT(m_context->clipboardText(), QStringLiteral("theirs"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 30000);
        std::unique_ptr<QProcess> second = copyInOtherProgram(QStringLiteral("theirs"));
        QVERIFY(second);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, 30000);
        QCOMPARE(m_context->clipboardText(), QStringLiteral("theirs"));
        QVERIFY(m_context->property("hasClipboardText").toBool());
        QVERIFY(stop(first.get()));

        // Ours again: once, whatever the server repeats; a round trip to the second program
        // comes after the server's notices.
        m_context->setClipboardText(QStringLiteral("mine again"));
        QCOMPARE(changed.count(), 4);
        QVERIFY(stop(second.get()));
        std::unique_ptr<QProcess> third = copyInOtherProgram(QStringLiteral("last"));
        QVERIFY(third);
        QTRY_COMPARE_WITH_TIMEOUT(m_context->clipboardText(), QStringLiteral("last"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 5, 30000);
        QCOMPARE(m_context->clipboardText(), QStringLiteral("last"));
        QCOMPARE(changed.count(), 5);
        QVERIFY(stop(third.get()));
    }
};

QTEST_MAIN(TestTorvelContextClipboard)

#include "tst_torvelcontext_clipboard.moc"
