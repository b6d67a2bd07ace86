#pragma once

#include "lvdatacollection.h"
#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"
#include "lvmonitormodel.h"

#include <QMetaEnum>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class LvSyncTasks;

/*
 * The steps the eye-care and light-sensing modules share: the per-colour-mode setting key, the
 * setter that queues its write ahead of the monitor's sync work (written, refused or, at the
 * program's end, kept without it), the reader batch, the forced
 * re-read on a colour-mode change and the analytics shapes of a sync, a closing widget and the
 * application's exit. Each module keeps its own values; these helpers only take the module and
 * what it decided.
 *
 * Threads: postSetter runs where the setters run (the main thread); colorModeSettingKey there
 * and on the monitor's queue (the tasks); readerBatch is built and run on the queue; the event
 * helpers run where the module reports (the queue for syncs, the main thread for a closing widget
 * and at exit).
 */
class LvEyeCareFrame
{
public:
    LvEyeCareFrame() = delete;

    // "<colour mode>/<key>": the current colour mode's schema name, "Unsupported" while the
    // monitor has no DDC/CI or no colour mode yet.
    static QString colorModeSettingKey(const LvMonitorModel *model, const QString &key);

    // What a setter does with its value, each step given the value. `write` runs on the monitor's
    // queue, logs and writes the monitor: false when the monitor refused it. `commit` follows a
    // write that landed (the member, the setting, the events), with whether another function
    // drove the module when it was asked (its events then say SOURCE_OTHER_FUNCTION instead of
    // SOURCE_USER). `changed` emits the change signal, after a refusal too, so that views snap
    // back. `keep` stores the value asked for and nothing else: the program's end runs it in place
    // of a write that its bound cut.
    template <typename T>
    struct Setter
    {
        std::function<bool(T)> write;
        std::function<void(T, bool)> commit;
        std::function<void()> changed;
        std::function<void(T)> keep;
    };

    // The setter's steps: nothing when `value` equals the value last asked for (the one waiting
    // in a queued write, else the member), so that A->B->A before the write ran ends at A; else
    // postValue. Returns whether a write was queued.
    template <typename T>
    static bool postSetter(LvModelModuleInterface *module, const QString &setterName,
        const LvModuleValue<T> &member, T value, Setter<T> setter)
    {
        if (module->requestedValue(setterName, QVariant::fromValue(member.value()))
            == QVariant::fromValue(value))
            return false;
        postValue(module, setterName, value, std::move(setter));
        return true;
    }

    // The write of a setter that compares with nothing: queued with the value
    // (LvModelModuleInterface::postWrite) under the setter's name, replacing the module's
    // waiting write of that name and aborting the running sync batch.
    template <typename T>
    static void postValue(
        LvModelModuleInterface *module, const QString &setterName, T value, Setter<T> setter)
    {
        const bool otherFunction = module->monitorModel()->isOtherFunctionTrigger(module);
        std::function<void()> commit;
        if (setter.commit) {
            commit = [commit = std::move(setter.commit), value, otherFunction] {
                commit(value, otherFunction);
            };
        }
        std::function<void()> keep;
        if (setter.keep)
            keep = [keep = std::move(setter.keep), value] { keep(value); };
        module->postWrite(
            setterName, QVariant::fromValue(value),
            [write = std::move(setter.write), value] { return write(value); }, std::move(commit),
            std::move(setter.changed), std::move(keep));
    }

    // A new batch named after the module's class whose one task logs "[<Class>] sync:" with the
    // monitor's model name and runs `reader`. The caller owns it.
    static LvSyncTasks *readerBatch(LvModelModuleInterface *module, std::function<void()> reader);
    // The same, with `reader` given its batch, for the reads it adds as sub-tasks (they start only
    // while no write has cut the batch short).
    static LvSyncTasks *readerBatch(
        LvModelModuleInterface *module, std::function<void(LvSyncTasks *batch)> reader);

    // Makes each colour-mode change of the monitor re-read the module at once (its force-sync
    // pair on colorModeChanged, named by its class).
    static void registerColorModeForceSync(LvModelModuleInterface *module);

    // A reader's report: while the monitor is connected for the first time a feature found on
    // gives an "on" event from the first launch; else an on/off transition gives that event
    // (parameters only when on); else a changed value gives "on_update_setting".
    static void fireSyncEvents(LvModelModuleInterface *module, LvDataCollection::Action action,
        bool wasOn, bool isOn, bool changed, const QStringList &parameters);

    // A closing widget's report against its snapshot: an on/off difference gives that event, any
    // other difference "on_update_setting", none nothing.
    static void fireUpdateEvents(LvModelModuleInterface *module, LvDataCollection::Action action,
        LvDataCollection::TriggerSource source, bool wasOn, bool isOn, bool changed,
        const QStringList &parameters);

    // At exit a feature that is on is reported switched off.
    static void fireExitEvent(
        LvModelModuleInterface *module, LvDataCollection::Action action, bool isOn);

    // An automatic mode's report: the start time is stored when none is (so the time in the
    // automatic mode counts as on time at the next off event), then the custom event `eventName`.
    static void fireAutoModeEvent(LvModelModuleInterface *module, LvDataCollection::Action action,
        const QString &eventName, LvDataCollection::TriggerSource source,
        const QStringList &parameters);

    // An enumeration value as logged: its enumerator's name, the number for a value without one.
    template <typename E>
    static QString enumName(E value)
    {
        const char *key = QMetaEnum::fromType<E>().valueToKey(int(value));
        return key ? QString::fromLatin1(key) : QString::number(int(value));
    }
};
