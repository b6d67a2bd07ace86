/*
 * Holds a command's title and transactional flag, and runs it by logging the title and invoking
 * "redo" or "undo" by name on the object.
 */
#include "xcommand.h"

#include <QDebug>
#include <QMetaObject>

class XCommandPrivate
{
public:
    QString title;
    bool transactional = false;
};

XCommand::XCommand(QObject *parent) : QObject(parent), d(std::make_unique<XCommandPrivate>()) { }

XCommand::~XCommand() = default;

QString XCommand::title() const
{
    return d->title;
}

void XCommand::setTitle(const QString &title)
{
    if (d->title == title)
        return;
    d->title = title;
    Q_EMIT titleChanged();
}

bool XCommand::isTransactional() const
{
    return d->transactional;
}

void XCommand::setTransactional(bool transactional)
{
    d->transactional = transactional;
}

void XCommand::runRedo()
{
    qInfo() << "[REDO]" << d->title;
    // The name is looked up at run time, so a QML function can supply it; from another thread the
    // call is queued.
    QMetaObject::invokeMethod(this, "redo", Qt::AutoConnection);
}

void XCommand::runUndo()
{
    qInfo() << "[UNDO]" << d->title;
    QMetaObject::invokeMethod(this, "undo", Qt::AutoConnection);
}
