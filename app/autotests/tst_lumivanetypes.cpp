// The action and time-period types of module "Lumivane" as QML sees them.
#include "lvflowaction.h"
#include "lvmodelmoduleinterface.h"
#include "lvtimeperiod.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)

namespace {

// A module of the night-protection family without a monitor: enough for QML to read an action.
class LvNightProtection : public LvModelModuleInterface
{
    Q_OBJECT
public:
    LvNightProtection() : LvModelModuleInterface(nullptr) { }
    void readSchemaExt(const QByteArray &) override { }
    void syncAtBeginning() override { }
    LvSyncTasks *syncPeriodically() override { return nullptr; }
    void loadSettings() override { }
    void applyValues() override { }
};

} // namespace

class TestLumivaneTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void uncreatable_data();
    void uncreatable();
    void readAndWrite();

private:
    static std::unique_ptr<QQmlEngine> engine();
};

std::unique_ptr<QQmlEngine> TestLumivaneTypes::engine()
{
    auto out = std::make_unique<QQmlEngine>();
    out->addImportPath(QStringLiteral("qrc:///qml"));
    return out;
}

void TestLumivaneTypes::uncreatable_data()
{
    QTest::addColumn<QByteArray>("type");
    for (const char *type :
        {"LvModuleAction", "LvFlowAction", "LvFocusAction", "LvShortcutAction", "LvTimePeriod"})
        QTest::newRow(type) << QByteArray(type);
}

void TestLumivaneTypes::uncreatable()
{
    QFETCH(QByteArray, type);
    const std::unique_ptr<QQmlEngine> qml = engine();
    QQmlComponent component(qml.get());
    component.setData("import Lumivane\n" + type + " {}\n", QUrl());
    QVERIFY(component.isError());
    QVERIFY2(component.errorString().contains(QLatin1String("Internal class")),
        qPrintable(component.errorString()));
}

void TestLumivaneTypes::readAndWrite()
{
    LvNightProtection module;
    auto *action = new LvFlowAction(&module, QStringLiteral("X"));
    LvFlowAction orphan(nullptr, QStringLiteral("Y"));
    LvTimePeriod period;
    orphan.addActionProperty(QStringLiteral("level"), 4);
    QSignalSpy activated(&orphan, &LvActionInterface::activeChanged);

    const std::unique_ptr<QQmlEngine> qml = engine();
    qml->rootContext()->setContextProperty(QStringLiteral("action"), action);
    qml->rootContext()->setContextProperty(QStringLiteral("orphan"), &orphan);
    qml->rootContext()->setContextProperty(QStringLiteral("module"), &module);
    qml->rootContext()->setContextProperty(QStringLiteral("period"), &period);
    QQmlComponent component(qml.get());
    component.setData(
        "import QtQml\nimport Lumivane\nQtObject {\n"
        "    property int title: action.title\n"
        "    property string modeId: action.modeId\n"
        "    property bool sameModule: action.module === module\n"
        "    property bool active: action.active\n"
        "    property int secondDay: period.days.length > 1 ? period.days[1] : 0\n"
        "    property int stored: orphan.actionProperty(\"level\")\n"
        "    property bool noneStored: orphan.actionProperty(\"none\") === undefined\n"
        "    Component.onCompleted: {\n"
        "        orphan.active = true\n"
        "        period.modify(new Date(2024, 0, 15, 8, 30), new Date(2024, 0, 15,"
        " 17, 0), [5, 1])\n"
        "        period.days = [Qt.Monday, Qt.Wednesday]\n"
        "    }\n}\n",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("title").toInt(), int(LvActionInterface::NightProtection));
    QCOMPARE(object->property("modeId").toString(), QStringLiteral("X"));
    QVERIFY(object->property("sameModule").toBool());
    QVERIFY(!object->property("active").toBool());
    QCOMPARE(object->property("stored").toInt(), 4);
    QVERIFY(object->property("noneStored").toBool());

    QVERIFY(orphan.isActive());
    QCOMPARE(activated.count(), 1);
    QCOMPARE(period.startTime(), QTime(8, 30));
    QCOMPARE(period.endTime(), QTime(17, 0));
    QCOMPARE(period.days(), (QList<Qt::DayOfWeek>{Qt::Monday, Qt::Wednesday}));
    QCOMPARE(object->property("secondDay").toInt(), int(Qt::Wednesday));
}

QTEST_MAIN(TestLumivaneTypes)
#include "tst_lumivanetypes.moc"
