#pragma once

#include "torvelwebview_export.h"

#include <QJSValue>
#include <QObject>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class TorvelWebViewExtraPrivate;

/*
 * Drives one web-view item (the target) through the meta-object system only: pushes the
 * "settings.playbackRequiresUserGesture" and "settings.showScrollBars" values where the target
 * has them writable, forwards runJavaScript and loadHtml by name, and disables the target while
 * the hook says web views are not interactive. A destroyed target reads as none.
 * Main thread only. In QML, TorvelWebViewExtra of module "Torvel.WebView".
 */
class TORVELWEBVIEW_EXPORT TorvelWebViewExtra : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool playbackRequiresUserGesture READ playbackRequiresUserGesture WRITE
            setPlaybackRequiresUserGesture NOTIFY isPlaybackRequiresUserGestureChanged)
    Q_PROPERTY(bool showScrollbars READ showScrollbars WRITE setShowScrollbars NOTIFY
            isShowScrollbarsChanged)

public:
    explicit TorvelWebViewExtra(QObject *parent = nullptr);
    ~TorvelWebViewExtra() override;

    QQuickItem *target() const;
    void setTarget(QQuickItem *target);
    bool playbackRequiresUserGesture() const;
    void setPlaybackRequiresUserGesture(bool required);
    bool showScrollbars() const;
    void setShowScrollbars(bool show);

    // The platform's native web view; there is none here.
    void *nativeWebView() const { return nullptr; }

    // False without a target (with a warning) or when the target has no such method.
    Q_INVOKABLE bool loadHtml(const QString &html, const QUrl &baseUrl = QUrl());
    Q_INVOKABLE bool runJavaScript(const QString &script, const QJSValue &callback = QJSValue());

Q_SIGNALS:
    void targetChanged();
    void nativeWebViewChanged();
    void isPlaybackRequiresUserGestureChanged();
    void isShowScrollbarsChanged();

private:
    Q_DISABLE_COPY_MOVE(TorvelWebViewExtra)
    const std::unique_ptr<TorvelWebViewExtraPrivate> d;
};
