/*
 * Keeps two settings for a web view and passes them on by property and method name, so it needs no
 * web view type at compile time. The values live in the private object and outlast any target:
 * setTarget() writes both to a new one, and each setter writes its own while a target is set. The
 * hook's signal and setTarget() both end in applyInteraction(). Calls by name report through their
 * bool whether they could be made.
 */
#include "torvelwebviewextra.h"

#include "torvelwebviewhook.h"

#include <QMetaMethod>
#include <QPointer>
#include <QQmlProperty>

namespace {
const QString PlaybackPath = QStringLiteral("settings.playbackRequiresUserGesture");
const QString ScrollBarsPath = QStringLiteral("settings.showScrollBars");

// Writes the value where the target has the property path writable.
bool writeSetting(QQuickItem *target, const QString &path, bool value)
{
    QQmlProperty property(target, path);
    if (!property.isValid() || !property.isWritable())
        return false;
    // False here means that the property exists but did not take the value.
    return property.write(value);
}

// Invokes a method by signature, without Qt's warning when the target has none.
template <typename... Args>
bool invoke(QObject *target, const char *signature, Args &&...arguments)
{
    // The signature is normalized because indexOfMethod() compares text: a stray space or a const
    // reference would otherwise find nothing.
    const QMetaObject *meta = target->metaObject();
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(signature));
    if (index < 0)
        return false;
    return meta->method(index).invoke(target, Qt::AutoConnection, std::forward<Args>(arguments)...);
}
} // namespace

class TorvelWebViewExtraPrivate
{
public:
    // Guarded: a web view destroyed before its extra reads as none.
    QPointer<QQuickItem> target;
    // Written to each new target even when no setter was called, so these defaults replace the
    // target's own values.
    bool playbackRequiresUserGesture = false;
    bool showScrollbars = false;

    void applyInteraction()
    {
        if (target && !TorvelWebViewHook::instance()->isInteractive())
            target->setEnabled(false);
    }
};

TorvelWebViewExtra::TorvelWebViewExtra(QObject *parent)
    : QObject(parent), d(std::make_unique<TorvelWebViewExtraPrivate>())
{
    // With this as the context, the connection ends with the extra and the lambda cannot run on a
    // deleted d.
    connect(TorvelWebViewHook::instance(), &TorvelWebViewHook::isInteractiveChanged, this,
        [this] { d->applyInteraction(); });
}

TorvelWebViewExtra::~TorvelWebViewExtra() = default;

QQuickItem *TorvelWebViewExtra::target() const
{
    return d->target;
}

void TorvelWebViewExtra::setTarget(QQuickItem *target)
{
    if (target == d->target)
        return;
    // Done before targetChanged(), so listeners find the target already set up.
    if (target) {
        writeSetting(target, PlaybackPath, d->playbackRequiresUserGesture);
        writeSetting(target, ScrollBarsPath, d->showScrollbars);
    }
    d->target = target;
    d->applyInteraction();
    Q_EMIT targetChanged();
}

bool TorvelWebViewExtra::playbackRequiresUserGesture() const
{
    return d->playbackRequiresUserGesture;
}

void TorvelWebViewExtra::setPlaybackRequiresUserGesture(bool required)
{
    if (d->playbackRequiresUserGesture == required)
        return;
    // Kept without a target too; setTarget() writes it later.
    d->playbackRequiresUserGesture = required;
    if (d->target)
        writeSetting(d->target, PlaybackPath, required);
    Q_EMIT isPlaybackRequiresUserGestureChanged();
}

bool TorvelWebViewExtra::showScrollbars() const
{
    return d->showScrollbars;
}

void TorvelWebViewExtra::setShowScrollbars(bool show)
{
    if (d->showScrollbars == show)
        return;
    d->showScrollbars = show;
    // The page picks the setting up only when loaded again.
    if (d->target && writeSetting(d->target, ScrollBarsPath, show))
        invoke(d->target, "reload()");
    Q_EMIT isShowScrollbarsChanged();
}

bool TorvelWebViewExtra::loadHtml(const QString &html, const QUrl &baseUrl)
{
    if (!d->target) {
        qWarning() << "[FAIL] can't load html without webview source";
        return false;
    }
    // True says that the method was found and invoked, not that the page has loaded.
    return invoke(d->target, "loadHtml(QString,QUrl)", Q_ARG(QString, html), Q_ARG(QUrl, baseUrl));
}

bool TorvelWebViewExtra::runJavaScript(const QString &script, const QJSValue &callback)
{
    if (!d->target) {
        qWarning() << "[FAIL] can't run javascript without webview source";
        return false;
    }
    return invoke(d->target, "runJavaScript(QString,QJSValue)", Q_ARG(QString, script),
        Q_ARG(QJSValue, callback));
}
