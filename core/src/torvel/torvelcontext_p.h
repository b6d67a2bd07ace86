#pragma once

// The state of TorvelContext, shared by the .cpp files of its parts.

#include "torvelcontext.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMimeDatabase>
#include <QPointF>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlFileSelector>
#include <QQuickWindow>
#include <QSharedPointer>
#include <QString>

#include <functional>

class QTimer;
class XDispatch;
class XNetworkContext;

class TorvelContextPrivate
{
public:
    struct Toast
    {
        QString text;
        qint64 duration = 0;
    };

    qint64 now() const;
    qint64 interactionElapsed() const { return now() - clockStart; }
    void restartInteractionClock() { clockStart = now(); }

    QSharedPointer<XDispatch> dispatch;
    QPointer<QQmlEngine> engine;
    XNetworkContext *networkContext = nullptr;
    QPointer<QQuickWindow> window;
    QPointer<QQmlFileSelector> fileSelector;
    TorvelContext::Clock clock;
    qint64 clockStart = 0;
    QTimer *cursorTimer = nullptr;
    QPointF mousePosition;
    Qt::KeyboardModifiers keyboardModifiers;
    bool inputTracking = true;
    bool awakeArmed = true;
    bool autoHideCursor = false;
    bool cursorHidden = false;
    // Set when constructed away from the main thread: instance() then runs those steps there.
    bool mainThreadStepsPending = false;

    // Runs the QML-posted functions on the main thread, apart from the context's own tasks.
    QSharedPointer<XDispatch> qmlDispatch;
    TorvelContext::FolderRemover folderRemover;
    TorvelContext::Pause pause;

    QDateTime intentBlockDeadline;
    QMimeDatabase mimeDatabase;
    QList<Toast> toasts;
    QMap<QString, QString> fontNames;
    QByteArray clipboardMarker;
    bool toastShowing = false;
};
