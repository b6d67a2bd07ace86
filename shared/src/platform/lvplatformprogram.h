#pragma once

#include "lvplatformnotifications.h"
#include "lvshared_export.h"
#include "xs.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <memory>

class LvPlatformProgramPrivate;

/*
 * Follows which application owns the active window, reports drags of that window with the left
 * button and their end (through LvPlatformNotifications), names an application's process and
 * moves the active window of an application. Works on X11 only, through libwnck and the XKB
 * state notices Qt's xcb plug-in already receives. Main thread.
 */
class LVSHARED_EXPORT LvPlatformProgram : public QObject
{
    Q_OBJECT

public:
    explicit LvPlatformProgram(QObject *parent = nullptr);
    ~LvPlatformProgram() override;

    // The process-wide instance, made on first call.
    static LvPlatformProgram *instance();

    // Never set on Linux: the desktop gives no application list.
    bool isAppListInitialized() const { return m_appListInitialized; }

    // Starts following the active window; tracking then stays on for the run.
    void listenActiveApp();
    // The process name of the application ("ps"); empty for 0 or when "ps" fails. Blocks up to
    // 30 s.
    QString appId(AppHandler app) const;
    // Moves and resizes the active window when it belongs to app.
    void setApplicationGeometry(AppHandler app, const QRectF &rect);

    // No effect on Linux.
    bool openApplication(const QString &appId) const;
    QString appId(const QUrl &appUrl) const;
    QString appDisplayName(AppHandler app) const;
    QString appDisplayName(const QString &appId) const;
    QString appUrlDisplayName(const QUrl &appUrl) const;
    QUrl appUrl(const QString &appId) const;
    QString appUrlBaseName(const QUrl &appUrl) const;
    bool grantBrowserPermission(const QString &text);
    QString browserFocusTabTitle(AppHandler app) const;

private:
    Q_DISABLE_COPY_MOVE(LvPlatformProgram)
    bool m_appListInitialized = false;
    std::unique_ptr<LvPlatformProgramPrivate> const d; // null on Linux
};

XS_DECLARE_SINGLETON(LvPlatformProgram)
