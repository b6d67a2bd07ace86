#pragma once

#include "xlogconsole.h"
#include "xlogger.h"

#include <QByteArray>
#include <QHash>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>
#include <QVersionNumber>

#include <atomic>
#include <memory>

// The process's one environment: made by XEnvironment::initialize, destroyed by the post
// routine it registers when the application object goes away.
class XEnvironmentPrivate
{
public:
    explicit XEnvironmentPrivate(const QString &envName);
    virtual ~XEnvironmentPrivate();

    // Null before XEnvironment::initialize and after shutdown.
    static XEnvironmentPrivate *instance() { return s_instance.load(std::memory_order_acquire); }
    static std::atomic<XEnvironmentPrivate *> s_instance;

    // Holds the environment for a call that may run on any thread while the application object
    // goes: its end waits until no holder is left. Null when there is none.
    class Use
    {
    public:
        Use()
        {
            s_users.fetch_add(1);
            d = s_instance.load();
        }
        ~Use() { s_users.fetch_sub(1); }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;
        XEnvironmentPrivate *get() const { return d; }

    private:
        XEnvironmentPrivate *d = nullptr;
    };
    static std::atomic<int> s_users;

    // Main thread, from XEnvironment::initializeApplication.
    void startLogging(const QString &name, const QString &logDirPath);
    // Any thread.
    void writeLog(const QByteArray &line, bool urgent, bool now);
    static void messageHandler(
        QtMsgType type, const QMessageLogContext &context, const QString &message);

    // Variables: reads under the read lock, changes under the write lock.
    void loadVars(const QString &filePath);
    QVariant var(const QString &key) const;
    bool hasVar(const QString &key) const;

    QString envName;
    QByteArray appNameBytes;
    // The handler installed before ours, null for Qt's own (the terminal is then written
    // directly). Set once the handler is installed, read by the handler on any thread.
    std::atomic<QtMessageHandler> previousHandler{nullptr};
    std::unique_ptr<XLogger> logger; // null until logging starts
    XLogConsole console;
    QVersionNumber version;
    mutable QReadWriteLock varsLock;
    QHash<QString, QVariant> vars;
    QString uiLanguage;
};
