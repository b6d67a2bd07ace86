#pragma once

// The smart-KVM modules' rig: the process's KVM link with a loopback core, a second link end that
// plays the other computer, and a module made on a simulated monitor of the series as the series
// model makes it (input, KVM switch and multi-picture modules first).

#include "eyecaretesting.h"
#include "logcapture.h"
#include "loopbackkvmplatform.h"
#include "lvautopivot.h"
#include "lvinputsource.h"
#include "lvkvm.h"
#include "lvkvmswitch.h"
#include "lvpippbp.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <memory>

inline const QString kx57pw = QStringLiteral("DP-5");

// Counts a signal on the test's thread, whichever thread emits it. A QSignalSpy records on the
// emitting thread, so one on a signal that a monitor's queue emits races with the test reading it.
class MainThreadSignalCounter
{
public:
    template <typename Sender, typename Signal>
    MainThreadSignalCounter(const Sender *sender, Signal signal)
    {
        QObject::connect(
            sender, signal, &m_receiver, [this] { ++m_count; }, Qt::QueuedConnection);
    }

    int count() const { return m_count; }
    // Whether the count grows within the time.
    bool wait(int timeoutMs)
    {
        const int before = m_count;
        return QTest::qWaitFor([this, before] { return m_count > before; }, timeoutMs);
    }

private:
    QObject m_receiver;
    int m_count = 0;
};

// The process's link facade over a fresh loopback core; a second facade on the same named link
// plays the other computer, its link up, so the core connects once it is activated with the
// full type. A driver file that does not exist: the driver counts as not installed, no link.
class KvmLink
{
public:
    explicit KvmLink(const QString &driver = QStringLiteral(LV_KVM_LOOPBACK_DRIVER))
    {
        static int links = 0;
        const QString link = QStringLiteral("smartkvm%1").arg(++links);
        core = new LoopbackKvmPlatform(LvKvm::instance(), driver, link, 0);
        core->setRecordScreenRects(true);
        LvKvm::instance()->setPlatformObject(core);
        peerCore = new LoopbackKvmPlatform(&peer, driver, link, 1);
        peer.setPlatformObject(peerCore);
        peer.setKvmType(LvKvm::SmartKvm);
        peer.activate();
    }
    ~KvmLink()
    {
        // The process's facade goes back to no core: the fixed answers of the program.
        LvKvm::instance()->setPlatformObject(nullptr);
    }
    KvmLink(const KvmLink &) = delete;
    KvmLink &operator=(const KvmLink &) = delete;

    // What the module asked of the core, each with the thread: "startPlatform@main".
    QStringList calls() const
    {
        const QStringList names = core->calls();
        const QList<QThread *> threads = core->callThreads();
        QStringList out;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const bool main = threads.value(i) == QCoreApplication::instance()->thread();
            out << names.at(i) + (main ? QStringLiteral("@main") : QStringLiteral("@queue"));
        }
        return out;
    }
    void clearCalls() const { core->clearCalls(); }

    LvKvm peer;
    LoopbackKvmPlatform *core = nullptr;
    LoopbackKvmPlatform *peerCore = nullptr;
};

template <typename Module>
Module *findModule(const LvMonitorModel &model)
{
    return model.findChild<Module *>(QString(), Qt::FindDirectChildrenOnly);
}

// The series' model makes the input, KVM switch and multi-picture modules before the smart KVM;
// the full one also takes the model's auto-pivot module. The KX57PW on `connector`.
template <typename Module>
std::unique_ptr<EyeCareRig<Module>> makeSmartKvmRig(const SimMonitors &sims,
    const QByteArray &ext = QByteArray(), const QString &connector = kx57pw)
{
    return std::make_unique<EyeCareRig<Module>>(sims, connector, ext, [](LvMonitorModel *model) {
        auto *input = new LvInputSource(model);
        auto *kvmSwitch = new LvKvmSwitch(model);
        auto *pip = new LvPipPbp(model, input);
        if constexpr (std::is_constructible_v<Module, LvMonitorModel *, LvPipPbp *, LvInputSource *,
                          LvKvmSwitch *, LvAutoPivot *>) {
            return new Module(model, pip, input, kvmSwitch, new LvAutoPivot(model));
        } else {
            return new Module(model, pip, input, kvmSwitch);
        }
    });
}

// Waits until the main thread's queue has run what the module handed to it.
template <typename Module>
bool settleMain(const EyeCareRig<Module> &r)
{
    r.settle();
    // Signals of the queue reach the module through the main thread's event loop.
    QCoreApplication::processEvents();
    return QTest::qWaitFor([&r] { return !XDispatch::main()->has(r.module, QString()); }, 30000);
}

// Settings of the KX57PW on `connector` stored before its modules load them: "Section/key" to
// value. A stored multi-picture layout that is on is shown by the monitor too, so its re-reads
// keep it.
inline void storeSettings(
    const SimMonitors &sims, const QVariantMap &values, const QString &connector = kx57pw)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        storeModuleSetting(
            sims, connector, it.key().section(u'/', 0, 0), it.key().section(u'/', 1), it.value());
    }
    if (values.value(QStringLiteral("PipPbp/state")).toBool())
        sims.monitor(connector)->setValue(
            0x7D, values.value(QStringLiteral("PipPbp/mode")).toInt());
}
