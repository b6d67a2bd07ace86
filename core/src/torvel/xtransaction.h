#pragma once

#include "torvel_export.h"

#include <QJSValue>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class XCommand;
class XTransactionContext;
class XTransactionHost;
class XTransactionPrivate;

// XTransaction: the changes of one user action, recorded while it is open as undo steps, done
// steps (what redo replays) and refresh steps, to become one command when the outermost
// transaction commits (or to be undone at once on rollback); see XTransactionHost. A transaction
// opened while another is open nests in it: its steps stand where it was opened. Once finished,
// recording is ignored and its callables are dropped without running. The host's thread.
class TORVEL_EXPORT XTransaction : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)

public:
    using Function = std::function<void()>;
    using ContextFunction = std::function<void(XTransactionContext *)>;

    // Nested in `enclosing` when it is given.
    XTransaction(XTransactionHost *host, XTransaction *enclosing, const QString &title,
        QObject *parent = nullptr);
    ~XTransaction() override;

    QString title() const;
    void setTitle(const QString &title);
    // Outermost: the title; nested: prefix, the enclosing full title, " : ", the title.
    QString fullTitle(const QString &prefix = QString()) const;

    XTransactionHost *host() const;
    XTransaction *enclosingTransaction() const;
    // The context that steps run with while the transaction is open.
    XTransactionContext *context() const;
    bool isFinished() const;
    bool isCommitted() const;

    // A named undo step is dropped when one of the same object and name is recorded (the first
    // one restores the oldest state).
    virtual void trackUndo(QObject *obj, const QString &name, Function function);
    // A named done step replaces the one of the same object and name, at the end.
    virtual void trackDone(QObject *obj, const QString &name, Function function);
    virtual void trackContextualUndo(QObject *obj, ContextFunction function);
    virtual void trackContextualDone(QObject *obj, ContextFunction function);
    // Run after the undo steps on undo, after the done steps on redo; refreshRedo's also once at
    // commit.
    virtual void refreshUndo(QObject *obj, Function function);
    virtual void refreshDone(QObject *obj, Function function);
    virtual void refreshRedo(QObject *obj, Function function);
    // At finishing, merges into that command when it still exists and came from a transaction.
    Q_INVOKABLE virtual void link(XCommand *previous);
    // Refresh steps count, the commit-only part of refreshRedo does not.
    Q_INVOKABLE virtual bool isEmpty() const;
    // The command that finishing gave (pushed or merged into), or null.
    Q_INVOKABLE virtual XCommand *commit();
    Q_INVOKABLE virtual void rollback();

    // Runs the function at once, then records it as a done step.
    void trackRedo(QObject *obj, const QString &name, Function function);
    void trackUndo(QObject *obj, Function function);
    void trackDone(QObject *obj, Function function);
    void trackRedo(QObject *obj, Function function);
    void trackContextualRedo(QObject *obj, ContextFunction function);
    void refreshDoneUndo(QObject *obj, Function function);
    void refreshRedoUndo(QObject *obj, Function function);

    // The QML forms: a callback that is not callable is ignored.
    Q_INVOKABLE void trackUndo(QObject *obj, const QJSValue &callback);
    Q_INVOKABLE void trackDone(QObject *obj, const QJSValue &callback);
    Q_INVOKABLE void trackRedo(QObject *obj, const QJSValue &callback);
    Q_INVOKABLE void refreshUndo(QObject *obj, const QJSValue &callback);
    Q_INVOKABLE void refreshDone(QObject *obj, const QJSValue &callback);
    Q_INVOKABLE void refreshRedo(QObject *obj, const QJSValue &callback);
    Q_INVOKABLE void refreshDoneUndo(QObject *obj, const QJSValue &callback);
    Q_INVOKABLE void refreshRedoUndo(QObject *obj, const QJSValue &callback);

    // Used by commit, rollback and the host.
    void finish(bool commit);
    void detach();

Q_SIGNALS:
    void titleChanged();

private:
    friend class XTransactionCommand;
    friend class XTransactionHost;
    std::unique_ptr<XTransactionPrivate> const d;
};
