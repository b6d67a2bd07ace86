#pragma once

#include "torvelwebview_export.h"
#include "xs.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

/*
 * The process-wide switch that says whether web views may take input; every TorvelWebViewExtra
 * follows it. Main thread. In QML, the singleton TorvelWebViewHook of module "Torvel.WebView".
 */
class TORVELWEBVIEW_EXPORT TorvelWebViewHook : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool interactive READ isInteractive WRITE setInteractive NOTIFY isInteractiveChanged)

public:
    explicit TorvelWebViewHook(QObject *parent = nullptr);
    ~TorvelWebViewHook() override;

    // Made on first use (any thread, under a mutex), gone with the application object.
    static TorvelWebViewHook *instance();
    // The instance for QML, which does not own it.
    static TorvelWebViewHook *create(QQmlEngine *, QJSEngine *) { return instance(); }

    bool isInteractive() const { return m_interactive; }
    void setInteractive(bool interactive);

Q_SIGNALS:
    void isInteractiveChanged();
    // For QML code to tell listeners that input was refused; never emitted here.
    void inputBlocked();

private:
    Q_DISABLE_COPY_MOVE(TorvelWebViewHook)
    bool m_interactive = true;
};

XS_DECLARE_SINGLETON(TorvelWebViewHook)
