#include "kxmodeltesting.h"
#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvvcpnode.h"
#include "monitorbackend.h"
#include "monitortesting.h"
#include "vcpchannel.h"
#include "xdispatch.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// The object a step names: "model" or a module of the series' model.
QObject *target(LvMonitorModel *model, const QString &name)
{
    if (name == QLatin1String("model"))
        return model;
    return model->property(name.toLatin1().constData()).value<LvModelModuleInterface *>();
}

// One step as a user's setter call: "module.property=value", "model.colorMode=<mode name>" or
// "module.method(int,text)" for an invokable of an enumeration and a text.
bool runStep(LvMonitorModel *model, const QString &step)
{
    const qsizetype dot = step.indexOf(u'.');
    QObject *object = target(model, step.left(dot));
    if (!object)
        return false;
    const QString rest = step.mid(dot + 1);
    const qsizetype open = rest.indexOf(u'(');
    if (open > 0) {
        const QStringList arguments = rest.mid(open + 1).chopped(1).split(u',');
        const QMetaObject *meta = object->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.name() != rest.left(open).toLatin1() || method.parameterCount() != 2)
                continue;
            // An enumeration travels as its int.
            const int number = arguments.value(0).toInt();
            const QString text = arguments.value(1);
            return method.invoke(object, Qt::DirectConnection,
                QGenericArgument(method.parameterTypeName(0).constData(), &number),
                Q_ARG(QString, text));
        }
        return false;
    }
    const QString property = rest.section(u'=', 0, 0);
    const QString value = rest.section(u'=', 1);
    if (property == QLatin1String("colorMode")) {
        LvVCPNode *node = model->getColorModeByName(value);
        if (!node)
            return false;
        model->setColorMode(node);
        return true;
    }
    return object->setProperty(property.toLatin1().constData(), value);
}

QVariant readStep(LvMonitorModel *model, const QString &step)
{
    const qsizetype dot = step.indexOf(u'.');
    QObject *object = target(model, step.left(dot));
    const QString property = step.mid(dot + 1).section(u'=', 0, 0).section(u'(', 0, 0);
    if (!object || property.startsWith(QLatin1String("set")))
        return QVariant();
    const QVariant value = object->property(property.toLatin1().constData());
    if (auto *node = value.value<LvVCPNode *>())
        return node->name();
    return value;
}

} // namespace

// The end of the program with a setter's write waiting on the series' monitor model: the write
// reaches the monitor when the end's bound leaves it the time, else the value asked for is
// stored without it, and without what only a write that landed brings.
class TestKXMonitorModelEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void writeAtTheEnd_data();
    void writeAtTheEnd();

private:
    LvPackage *m_package = nullptr;
    AnalyticsEvents m_analytics;
};

void TestKXMonitorModelEnd::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("kxmonitormodel_end"));
    QString error;
    m_package = qobject_cast<LvPackage *>(loadKXPackage(&error));
    QVERIFY2(m_package, qPrintable(error));
    QVERIFY(m_analytics.start());
}

void TestKXMonitorModelEnd::writeAtTheEnd_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("cut");

    struct Row
    {
        const char *name;
        const char *before;
        const char *step;
        const char *key;
        QVariant stored;
        int code;
        const char *event;
    };
    // The first three keep what only their write sets (the state, the layout, the window list).
    const Row rows[] = {
        {"picture-in-picture on", "", "pipPbp.state=true", "PipPbp/state", true, 0x7D, "pip_pbp"},
        {"layout of picture-in-picture that is on", "pipPbp.state=true", "pipPbp.mode=PBP",
            "PipPbp/mode", 2, 0x7D, ""},
        {"source of a window of four", "", "pipPbp.setPbp4Source(1024,USB-C)",
            "PipPbp/pbp4SourceList", QStringList(), 0x7E, ""},
        {"main input", "", "inputSource.currentMainInputSource=USB-C", "InputSource/source",
            QStringLiteral("USB-C"), 0x60, "source_input"},
        {"KVM switch", "", "kvmSwitch.kvmSwitch=TypeC", "KvmSwitch/KvmSwitch", 3, 0xE4, ""},
        {"daisy chain", "", "daisyChain.state=true", "DaisyChain/state", true, 0xE6, "daisy_chain"},
        {"volume", "", "volume.displayVolume=41", "Volume/displayVolume", 41, 0x62, ""},
        {"colour mode", "", "model.colorMode=Cinema", "ColorMode/mode", QStringLiteral("Cinema"),
            0xDC, "color_mode"},
    };
    for (const Row &row : rows) {
        for (const bool cut : {false, true}) {
            QTest::addRow("%s: %s", row.name,
                cut ? "the bound cuts it, the value asked for is stored" : "it reaches the monitor")
                << QString::fromLatin1(row.before) << QString::fromLatin1(row.step)
                << QString::fromLatin1(row.key) << row.stored << row.code
                << QString::fromLatin1(row.event) << cut;
        }
    }
}

void TestKXMonitorModelEnd::writeAtTheEnd()
{
    QFETCH(QString, before);
    QFETCH(QString, step);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, code);
    QFETCH(QString, event);
    QFETCH(bool, cut);

    {
        QSettings settings;
        settings.clear();
    }
    std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, QStringLiteral("DP-5"));
    QVERIFY(model);
    if (!before.isEmpty()) {
        QVERIFY(runStep(model.get(), before));
        QVERIFY(model->dispatch()->sync(nullptr, {}));
    }
    const QSharedPointer<VcpChannel> channel = MonitorBackend::channelOf(model->handler().data());
    QVERIFY(channel);
    channel->setTraceEnabled(true);
    channel->clearTrace();
    QVERIFY(settleMainThread());
    m_analytics.take();
    const QVariant shownBefore = readStep(model.get(), step);
    if (key.endsWith(QLatin1String("pbp4SourceList"))) {
        // The second window's source changes in the list as it stands.
        QStringList list = model->property("pipPbp")
                               .value<QObject *>()
                               ->property("pbp4SourceList")
                               .toStringList();
        QCOMPARE(list.size(), 3);
        QVERIFY(list.at(1) != QLatin1String("USB-C"));
        list[1] = QStringLiteral("USB-C");
        stored = list;
    }

    {
        QueueGate held(model->dispatch());
        QVERIFY(runStep(model.get(), step));
        model->endWork();
        if (cut)
            model->cutWrites();
    }
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    model->cutWrites();
    QVERIFY(settleMainThread());

    QCOMPARE(model->monitorSetting(key), stored);
    bool written = false;
    for (const VcpChannel::TraceEntry &entry : channel->trace()) {
        if (entry.caller == model.get() && entry.write && entry.code == code)
            written = true;
    }
    QCOMPARE(written, !cut);
    QStringList actions;
    for (const QVariantMap &fired : m_analytics.take())
        actions << fired.value(QStringLiteral("action")).toString();
    if (!event.isEmpty())
        QVERIFY2(actions.contains(event) == !cut, qPrintable(actions.join(u' ')));
    // A write the bound cut leaves the module as the monitor is.
    if (cut && shownBefore.isValid())
        QCOMPARE(readStep(model.get(), step), shownBefore);
}

QTEST_GUILESS_MAIN(TestKXMonitorModelEnd)
#include "tst_kxmonitormodel_end.moc"
