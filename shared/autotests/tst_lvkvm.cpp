/*
 * Pins down how LvKvm behaves on Linux, where its operations are expected to return fixed results,
 * keep no settings and emit no signals. A table of small callables runs against the one shared
 * instance while spies watch seven of its signals. Two further tests cover how that instance comes
 * into being when two threads ask for it, and how QML sees the enumerations of a type it cannot
 * create.
 */
#include "lvkvm.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

using Operation = std::function<QVariant(LvKvm &)>;
// Lets a std::function travel through the QVariant-based columns of the test table.
Q_DECLARE_METATYPE(Operation)

class TestLvKvm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Has to stay the first slot. Qt Test runs slots in order of declaration, and the other tests
    // would create the instance before the two threads can compete for it.
    void oneInstanceAcrossThreads();
    void linuxTable_data();
    void linuxTable();
    void enumerationsInQml();
};

void TestLvKvm::linuxTable_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QVariant>("expected");

    // An invalid QVariant stands for "no result". Operations without a return value give back the
    // same, so their rows mainly check that no signal is emitted.
    const QVariant none;
    QTest::newRow("isDriverInstalled")
        << Operation([](LvKvm &k) { return QVariant(k.isDriverInstalled()); }) << QVariant(false);
    QTest::newRow("installDriver") << Operation([](LvKvm &k) {
        k.installDriver();
        return QVariant();
    }) << none;
    QTest::newRow("loadLibrary") << Operation([](LvKvm &k) { return QVariant(k.loadLibrary()); })
                                 << QVariant(false);
    QTest::newRow("activate, then isConnected") << Operation([](LvKvm &k) {
        k.activate();
        return QVariant(k.isConnected());
    }) << QVariant(false);
    QTest::newRow("deactivate") << Operation([](LvKvm &k) {
        k.deactivate();
        return QVariant();
    }) << none;
    QTest::newRow("setScreenRect") << Operation([](LvKvm &k) {
        k.setScreenRect({0, 0, 1920, 1080});
        return QVariant();
    }) << none;
    QTest::newRow("isChangingUsbSpeed")
        << Operation([](LvKvm &k) { return QVariant(k.isChangingUsbSpeed()); }) << QVariant(false);
    QTest::newRow("handleKeyEvent")
        << Operation([](LvKvm &k) { return QVariant(k.handleKeyEvent(65, 1)); }) << QVariant(false);
    QTest::newRow("handleMouseEvent")
        << Operation([](LvKvm &k) { return QVariant(k.handleMouseEvent(10, 10)); })
        << QVariant(false);
    QTest::newRow("setKvmType SmartKvm, then getKvmType") << Operation([](LvKvm &k) {
        k.setKvmType(LvKvm::SmartKvm);
        return QVariant(int(k.getKvmType()));
    }) << QVariant(0);
    // The setter has no effect: after setting TopLocation, the getter still answers LeftLocation.
    QTest::newRow("setKvmDeviceLocation Top, then get") << Operation([](LvKvm &k) {
        k.setKvmDeviceLocation(LvKvm::TopLocation);
        return QVariant(int(k.getKvmDeviceLocation()));
    }) << QVariant(int(LvKvm::LeftLocation));
    QTest::newRow("sendClipboardFileMessage frees the record") << Operation([](LvKvm &k) {
        // The record and its buffer are allocated here and not deleted, because the call takes
        // over ownership of both. The kind names the member that is filled in, so the two must
        // agree.
        auto *record = new ClipboardFile;
        record->kind = ClipboardFile::Tag32Whole;
        record->tag32Whole.size = 16;
        record->tag32Whole.buffer = new char[16];
        k.sendClipboardFileMessage(record);
        // A null record has to be accepted as well.
        k.sendClipboardFileMessage(nullptr);
        return QVariant();
    }) << none;
    QTest::newRow("sendClipboardOtherMessage frees the record") << Operation([](LvKvm &k) {
        // The same handover of ownership as in the row above, for the other record type.
        auto *record = new ClipboardOther;
        record->kind = ClipboardOther::Whole;
        record->whole.size = 16;
        record->whole.buffer = new char[16];
        k.sendClipboardOtherMessage(record);
        return QVariant();
    }) << none;
}

void TestLvKvm::linuxTable()
{
    QFETCH(Operation, operation);
    QFETCH(QVariant, expected);

    LvKvm *kvm = LvKvm::instance();
    // The spies are attached before the operation runs, so signals emitted directly within the
    // call are counted too.
    QSignalSpy connected(kvm, &LvKvm::isConnectedChanged);
    QSignalSpy driver(kvm, &LvKvm::isDriverInstalledChanged);
    QSignalSpy usb(kvm, &LvKvm::isChangingUsbSpeedChanged);
    QSignalSpy packet(kvm, &LvKvm::packetReceived);
    QSignalSpy changed(kvm, &LvKvm::kvmChanged);
    QSignalSpy location(kvm, &LvKvm::deviceLocationChanged);
    QSignalSpy error(kvm, &LvKvm::errorOccurred);

    QCOMPARE(operation(*kvm), expected);
    // Delivers events already queued for this thread, so a signal that the operation only posted
    // for later is also counted.
    QCoreApplication::processEvents();
    const int emitted = int(connected.count() + driver.count() + usb.count() + packet.count()
        + changed.count() + location.count() + error.count());
    QCOMPARE(emitted, 0);
}

void TestLvKvm::oneInstanceAcrossThreads()
{
    // Before any other call of this test program made it.
    std::atomic<LvKvm *> fromThread{nullptr};
    // Both threads may make the first call at the same moment. The result is atomic because the
    // worker writes it while the main thread is running.
    std::unique_ptr<QThread> thread(QThread::create([&] { fromThread = LvKvm::instance(); }));
    thread->start();
    LvKvm *fromMain = LvKvm::instance();
    QVERIFY(thread->wait(10000));
    QVERIFY(fromMain);
    QCOMPARE(fromThread.load(), fromMain);
    // A QObject belongs to the thread that creates it. Even if the worker got there first, the
    // instance must end up in the main thread, whose event loop lives on after the worker.
    QCOMPARE(fromMain->thread(), QCoreApplication::instance()->thread());
}

void TestLvKvm::enumerationsInQml()
{
    // QML may use the enumerations but not create the type. The last argument is the error text
    // for an attempt, which is checked at the end.
    qmlRegisterUncreatableType<LvKvm>("Lumivane", 1, 0, "LvKvm", QStringLiteral("Internal class"));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Lumivane\nQtObject {\n"
                      "  property int top: LvKvm.TopLocation\n"
                      "  property int invalid: LvKvm.InvalidPacket\n"
                      "  property int file: LvKvm.FileError\n}\n",
        QUrl(QStringLiteral("qrc:/kvm.qml")));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    // Written as plain numbers, so that inserting or reordering enumerators, which would shift
    // these values, fails here.
    QCOMPARE(object->property("top").toInt(), 2);
    QCOMPARE(object->property("invalid").toInt(), 10);
    QCOMPARE(object->property("file").toInt(), 17);

    QQmlComponent creating(&engine);
    creating.setData(
        "import QtQml\nimport Lumivane\nLvKvm {}\n", QUrl(QStringLiteral("qrc:/make.qml")));
    // create returns null for the refused type, and the registered reason then appears in
    // errorString.
    QVERIFY(!creating.create());
    QVERIFY2(creating.errorString().contains(QStringLiteral("Internal class")),
        qPrintable(creating.errorString()));
}

QTEST_GUILESS_MAIN(TestLvKvm)
#include "tst_lvkvm.moc"
