#pragma once

#include "torvel_export.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVersionNumber>

#include <functional>

class QCoreApplication;
class QSettings;
class QTranslator;
class XLogConsole;

/*
 * Who the application is (organisation, name, version), its configuration variables and its
 * folders.
 *
 * Variables come from layered XML environment files: the resources ":/<env>.env",
 * ":/XEnvironment.env" and ":/<env>Override.env", then "<env>.env" beside the executable and in
 * the home folder; later layers replace earlier keys. Every element named "option", at any
 * depth, defines the variable named by its "key" attribute with its trimmed text.
 *
 * initialize() is the first framework call of main(); once the application object exists it
 * also starts logging into the home folder's "log" folder.
 */
class TORVEL_EXPORT XEnvironment
{
public:
    XEnvironment() = delete;

    // A writable handle on one variable; assigning changes it for every later reader. Every
    // access takes the variables' lock, so it may be used from any thread.
    class TORVEL_EXPORT VarRef
    {
    public:
        VarRef &operator=(const QVariant &value);
        VarRef &operator=(const QString &value) { return *this = QVariant(value); }
        VarRef &operator=(const VarRef &other) { return *this = other.value(); }
        void setValue(const QVariant &value) { *this = value; }
        QVariant value() const;
        operator QVariant() const { return value(); }
        QString toString() const { return value().toString(); }

    private:
        friend class XEnvironment;
        explicit VarRef(const QString &key) : m_key(key) { }
        VarRef(const VarRef &) = default;
        QString m_key;
    };

    // Main thread, once: sets the organisation and application names, loads the resource
    // layers and fixes the version (an empty one is read from the ":<name>.version"
    // resources). Runs initializeApplication() when the application object already exists.
    // Later calls do nothing.
    static void initialize(const QString &envName, const QString &appName, const QString &version);
    // Main thread, once: loads the file layers and starts logging under `name` (the
    // application name when empty). Ends the process when initialize() has not run.
    static void initializeApplication(QCoreApplication *app, const QString &name = QString());

    // Main thread: lays one more environment file over the variables.
    static void loadVars(const QString &filePath);

    // Lookups: any thread. A missing variable is an invalid QVariant.
    static QVariant var(const QString &key);
    static bool hasVar(const QString &key);
    // Main thread: creates the variable (invalid) when absent.
    static VarRef varRef(const QString &key);
    // key + "." + the text of the variable `choiceKey` when both exist, else key.
    static QVariant varChoice(const QString &key, const QString &choiceKey);
    // The device's, the system-on-chip chain's, the platform-and-CPU's and the platform's
    // variant of key, else key itself.
    static QVariant varDeviceChoice(const QString &key);
    // The setting "Environment/" + key when stored, else the variable, else the default.
    static QVariant varSetting(const QString &key, const QVariant &defaultValue = QVariant());
    // The setting "Environment/" + key when stored, else varDeviceChoice(key).
    static QVariant varDeviceSetting(const QString &key);

    // Identity: any thread.
    static QString envName();
    static QString appName();
    static QString versionName();
    static QVersionNumber versionNumber();
    // The version a code stands for: always four segments.
    static QVersionNumber versionNumber(int code);
    static int versionCode();
    // s0 * 1000000 + s1 * 10000 + s2 * 100 + s3 of the first four segments.
    static int versionCode(const QVersionNumber &version);

    // Folders: any thread once initializeApplication() has run (it fixes the home folder).
    static QString applicationDirPath();
    static QString homeDirPath();
    static QString dataDirPath();

    // ---- Log (xenvironment_log.cpp) ----

    // What of the log the terminal shows; null before initialize() and after shutdown. Any
    // thread.
    static XLogConsole *logConsole();
    // Writes the buffered log lines to the file now, for a process about to end without its
    // shutdown. Any thread; nothing before initialize().
    static void flushLog();
    // The log file of the day; empty before its first line is written and after shutdown. Any
    // thread.
    static QString logFilePath();

    // ---- Settings store (xenvironment_settings.cpp) ----

    // Main thread, once, after initialize() and before any settings object is made: settings
    // made with no arguments then live sealed in the home folder (XSettingsFormat), and the keys
    // of an older ".ini" settings file are moved there once. The XS::Core key must be registered.
    static void initializeSettings();
    // Writes the settings object out now; false when the store did not take it. The first failed
    // save of a spell is logged and handed to the settings notice, and the store's values stay
    // in memory for every settings object (Qt writes them with the next save); the first save
    // that succeeds again ends the spell. Any thread, on its own settings object.
    static bool saveSettings(QSettings &settings);
    // Receives the settings folder when a spell of failed saves begins, on the saving thread; a
    // spell that began before any notice was set is handed to the next one set, on its thread.
    using SettingsNotice = std::function<void(const QString &folder)>;
    static void setSettingsNotice(const SettingsNotice &notice);

    // ---- UI language and translations (xenvironment_language.cpp) ----

    // Main thread, once, after initializeSettings(): the UI language is the stored setting
    // "language", else the variable "language", else the system locale (which then becomes the
    // variable); then the translations of ":/translations" are installed, English when none of
    // them has that language.
    static void initializeLanguage();
    // Any thread.
    static QString uiLanguage();
    // Main thread: installs, for every module of the folder ("<prefix>_<language>.qm"), its
    // English translation and then its UI-language one on top. A folder without the UI language
    // gets English alone; the UI language stays. The translators belong to the application.
    static QList<QTranslator *> loadTranslations(const QString &folder);
    // Main thread: removes the translators and deletes them at the next event-loop turn.
    static void unloadTranslations(const QList<QTranslator *> &translators);
};
