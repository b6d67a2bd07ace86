#pragma once

#include "torvel_export.h"

#include <QObject>
#include <QString>

#include <memory>

class XCommandPrivate;

// XCommand: one undoable action. Its redo and undo are the object's own methods named "redo" and
// "undo" (JavaScript functions declared on it in QML, or invokable methods of a derived class),
// or overrides of runRedo() and runUndo(). The thread that owns it.
class TORVEL_EXPORT XCommand : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)

public:
    explicit XCommand(QObject *parent = nullptr);
    ~XCommand() override;

    QString title() const;
    // Emits titleChanged only when the text differs.
    void setTitle(const QString &title);
    // True only for the commands that committed transactions become; a later transaction may be
    // merged into such a command.
    bool isTransactional() const;

    // Logs "[REDO]" ("[UNDO]") with the quoted title, then calls the object's "redo" ("undo")
    // method by name; a missing method gets Qt's own warning and nothing else.
    virtual void runRedo();
    virtual void runUndo();

Q_SIGNALS:
    void titleChanged();

protected:
    void setTransactional(bool transactional);

private:
    std::unique_ptr<XCommandPrivate> const d;
};
