#pragma once

#include "lvwritequeue.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class LvModelModuleInterface;
class LvMonitorModel;

/*
 * The values that the program's end stored without writing them (its bound cut their writes),
 * carried to the next start, one record per property: the write's key, the value the monitor
 * held for that property and the values asked for it, the last one the user's, each also in the
 * monitor's own scale (LvModelModuleInterface::monitorScale). A module's records go in its
 * settings section, the colour mode's beside the mode.
 *
 * At the next start, after the first sync of the module that read the property from the monitor
 * (each code that the module names for it, LvModelModuleInterface::monitorCodes, else the whole
 * sync run to its end without a failed read), the value asked last is set again through the
 * property's setter when the monitor still holds the held value or one of those asked (a write
 * that was on the bus when the end cut it may have landed); a monitor that holds anything else was
 * changed since (from its own buttons, say), and its value stays, as the sync took it. Nothing is
 * set when the monitor's identity does not single it out (no serial number of its own, or another
 * connected monitor of its model with the same one), or when the user set the property in this
 * session, to whatever value: the user's value wins. A record stays until its value reached the
 * monitor or the monitor's own value was read and taken; a sync that did not read the property
 * (cut short by a write, a failed read, a monitor that answers nothing) leaves it to the module's
 * next sync, or the next start, and meanwhile the property shows the value that the monitor held
 * at the end.
 *
 * Threads: remember() on the modules' thread; syncAndRestore() on the monitor's queue, which
 * sets the properties on the modules' thread.
 */
class LvUnwrittenValues
{
public:
    // One property as the end left it.
    struct Record
    {
        QString key;
        QString held;
        QString heldScale;
        QStringList asked;
        QStringList askedScale;

        QVariantMap toMap() const;
        static Record fromMap(const QVariant &map);
    };

    // How a property reached by a record is read and set.
    struct Target
    {
        QObject *owner = nullptr;
        // The property's value as text.
        std::function<QString()> read;
        // A value that a write of the property carries, as text.
        std::function<QString(const QVariant &)> text;
        // A text in the monitor's own scale.
        std::function<QString(const QString &)> scale;
        // Sets the text through the property's setter.
        std::function<void(const QString &)> set;
        // Whether a text is a value the property may take; unset: any.
        std::function<bool(const QString &)> valid;
    };

    LvUnwrittenValues() = delete;

    // At the end, after the values of `kept` were stored: records each module property's held
    // value and the values asked for it. The model's own writes are left to the model.
    static void remember(LvMonitorModel *model, const QList<LvWriteQueue::Kept> &kept);
    // Runs `sync`, a sync of the module that tells whether it ran to its end, and sets again what
    // the last end left unwritten and it read.
    static void syncAndRestore(LvModelModuleInterface *module, const std::function<bool()> &sync);
    // Queue thread, after a sync ran: the same for one record (the colour mode's). `read` tells
    // whether the sync read the property from the monitor; `forget` removes the record, also one
    // holding a value the property may not take.
    static void restore(LvMonitorModel *model, const QString &name, const Target &target,
        const Record &record, bool read, const std::function<void()> &forget);
    // Whether the model's settings group is its monitor's alone.
    static bool singlesOut(const LvMonitorModel *model);
    // Whether a stored record is a map, as the end writes it.
    static bool isRecord(const QVariant &stored);
    // Logs a record that is not one, or holds a value its property may not take, as it goes.
    static void logInvalid(const QString &name, const QString &what);
};
