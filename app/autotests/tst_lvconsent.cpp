// The user's consent: the licence agreement and the collection of usage data, as QML sets them on
// the context over simulated monitors (none connected), and a consent of its own over the same
// settings.
#include "lvconsent.h"
#include "lvcontext.h"

#include "logcapture.h"
#include "preferencetesting.h"
#include "lvstartup.h"
#include "xenvironment.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestLvConsent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void readSettings_data();
    void readSettings();
    // Last: it changes the stored answer the test above starts from.
    void preferences_data();
    void preferences();

private:
    std::unique_ptr<LvContext> m_context;
};

void TestLvConsent::initTestCase()
{
    LogCapture::install();
    qputenv("LUMIVANE_MONITOR_BACKEND", "sim");
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LUMIVANE_MONITOR_SIM", QByteArray(LV_APP_TEST_DATA "/monitors_none.json"));
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    m_context = std::make_unique<LvContext>();
    QSignalSpy updated(m_context.get(), &LvContext::monitorListUpdated);
    QVERIFY(updated.wait(30000));
}

void TestLvConsent::cleanupTestCase()
{
    m_context.reset();
}

void TestLvConsent::readSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("dataCollectionAgreed");

    QTest::newRow("nothing stored") << QVariant() << false;
    QTest::newRow("agreed") << QVariant(true) << true;
    QTest::newRow("refused") << QVariant(false) << false;
}

// The stored data-collection answer is read; the licence always starts unaccepted, its page keeps
// the accepted version.
void TestLvConsent::readSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, dataCollectionAgreed);

    const QString key = QStringLiteral("dataCollectionAgreed");
    if (stored.isValid())
        m_context->setSetting(key, stored);
    else
        m_context->removeSetting(key);
    m_context->setSetting(QStringLiteral("eulaAgreed"), true);

    LvConsent consent(m_context.get());
    QSignalSpy changed(&consent, &LvConsent::dataCollectionAgreedChanged);
    consent.readSettings();
    QCOMPARE(consent.dataCollectionAgreed(), dataCollectionAgreed);
    QVERIFY(!consent.eulaAgreed());
    QCOMPARE(changed.count(), 0);
    m_context->removeSetting(QStringLiteral("eulaAgreed"));
    m_context->removeSetting(key);
}

void TestLvConsent::preferences_data()
{
    PreferenceTesting::addColumns();

    QTest::newRow("eulaAgreed: not stored")
        << QByteArray("eulaAgreed") << QVariant(true) << QStringLiteral("eulaAgreed") << QVariant()
        << QStringLiteral("[LvContext] setEulaAgreed: true");
    QTest::newRow("dataCollectionAgreed")
        << QByteArray("dataCollectionAgreed") << QVariant(true)
        << QStringLiteral("dataCollectionAgreed") << QVariant(true)
        << QStringLiteral("[LvContext] setDataCollectionAgreed: true");
}

// Through the context's properties, as QML sets them.
void TestLvConsent::preferences()
{
    PreferenceTesting::check(m_context.get(), QStringLiteral("[LvContext] set"));
}

QTEST_MAIN(TestLvConsent)
#include "tst_lvconsent.moc"
