#pragma once

#include "torvel_export.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class XLogConsolePrivate;

/*
 * What of the log the terminal shows. The log file gets every line; the terminal gets them all
 * too while the console is verbose (as at first), else only warnings, errors and fatal lines,
 * each text once. A warning that a normal condition causes (no network, no sound server) can be
 * given a note: while not verbose the terminal shows the note once, as information, in its
 * place. Any thread.
 */
class TORVEL_EXPORT XLogConsole
{
public:
    // Texts remembered as shown; past this many, a repeated text may show again.
    static constexpr qsizetype MaxRemembered = 4096;

    XLogConsole();
    ~XLogConsole();

    XLogConsole(const XLogConsole &) = delete;
    XLogConsole &operator=(const XLogConsole &) = delete;

    bool isVerbose() const;
    void setVerbose(bool verbose);

    // A warning or error whose message contains `part` shows as `note`; the first match holds.
    // A "%1" in the note stands for what follows `part` in the message, trimmed (a model name,
    // say), so that each of them is said once.
    void addNote(const QString &part, const QString &note);

    // Whether the message reaches the terminal; `type` and `text` (the decorated message) are
    // changed to what it shows: while not verbose the message without its source location.
    // Remembers what it lets through.
    bool pass(QtMsgType &type, QString &text, const QString &message);

private:
    std::unique_ptr<XLogConsolePrivate> const d;
};
