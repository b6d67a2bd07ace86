#pragma once

#include "lvwritequeue.h"

#include <QList>

#include <functional>

class LvModelModuleInterface;

/*
 * The values that the program's end stored without writing them (its bound cut their writes),
 * carried to the next start: there each reaches the monitor, unless the monitor no longer holds
 * what it held when the write was cut (changed meanwhile from its own buttons, say); then the
 * monitor's value stays, as the sync takes it.
 *
 * At the end a module's writable properties are stored as the monitor held them, with the
 * values that the cut writes asked for, in the module's settings section. At the next start,
 * around the module's first sync, a property whose loaded value is one of those asked for and
 * not the held one is set again, through its setter, when the sync read the held value back, or
 * one of those asked for (a write that was on the bus when the end cut it may have landed).
 * The record goes once that first sync has run.
 *
 * Threads: remember() on the modules' thread; syncAndRestore() on the monitor's queue, which
 * sets the properties on the modules' thread.
 */
class LvUnwrittenValues
{
public:
    LvUnwrittenValues() = delete;

    // At the end, after the values of `kept` were stored: records what each module's monitor held.
    static void remember(const QList<LvWriteQueue::Kept> &kept);
    // Runs `sync`, the module's first sync, and sets again what the last end left unwritten.
    static void syncAndRestore(LvModelModuleInterface *module, const std::function<void()> &sync);
};
