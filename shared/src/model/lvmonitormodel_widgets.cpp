// The monitor model's widget list, its hidden widgets and the app-banner switch; main thread.

#include "lvmonitormodel.h"
#include "lvmonitormodel_p.h"

#include "lvdatacollection.h"
#include "lvpackage.h"
#include "lvplatform.h"
#include "lvutils.h"

#include <QDebug>
#include <QSet>
#include <QStringList>

bool LvMonitorModel::appBannerVisible() const
{
    return d->appBannerVisible;
}

void LvMonitorModel::setAppBannerVisible(bool visible)
{
    // The exchange stores the new value and returns the old one in a single step, so of two calls
    // with the same value only one goes on to store the setting and emit.
    if (d->appBannerVisible.exchange(visible) == visible)
        return;
    setMonitorSetting(QStringLiteral("appBannerVisible"), visible);
    Q_EMIT appBannerVisibleChanged();
}

QList<QUrl> LvMonitorModel::widgets() const
{
    return d->widgets;
}

QList<QUrl> LvMonitorModel::hiddenWidgets() const
{
    QMutexLocker lock(&d->hiddenMutex);
    return d->hiddenWidgets;
}

// Rebuilds the shown list from the package's list less the hidden widgets. With A, B, A, C in the
// package and B hidden, the result is A, C.
void LvMonitorModel::updateWidgets()
{
    if (!d->package)
        return;
    const QList<QUrl> hidden = hiddenWidgets();
    const QList<QUrl> all = d->package->widgets();
    // The package's list is the order; the first occurrence of a URL keeps its place.
    QList<QUrl> shown;
    QSet<QUrl> seen;
    for (const QUrl &url : all) {
        if (seen.contains(url) || hidden.contains(url))
            continue;
        seen.insert(url);
        shown.append(url);
    }
    // An unchanged list emits nothing. The comparison includes the order, so the same widgets in
    // another order count as a change.
    if (shown == d->widgets)
        return;
    d->widgets = shown;
    Q_EMIT widgetsChanged();
}

// Tells whether the widget is shown now, not whether the package knows it: a hidden widget gives
// false.
bool LvMonitorModel::inWidgets(const QString &widgetName) const
{
    if (!d->package)
        return false;
    const QUrl url = d->package->widgetUrl(widgetName);
    return !url.isEmpty() && d->widgets.contains(url);
}

bool LvMonitorModel::inWidgets(QObject *widget) const
{
    return inWidgets(LvUtils::className(widget));
}

// Changes the hidden list and its setting only. The caller must run updateWidgets afterwards to
// bring the shown list in line.
void LvMonitorModel::storeHiddenWidgets(const QList<QUrl> &hidden)
{
    QStringList stored;
    for (const QUrl &url : hidden)
        stored.append(url.toString());
    {
        // The lock covers the assignment alone and is released before the setting is stored.
        QMutexLocker lock(&d->hiddenMutex);
        d->hiddenWidgets = hidden;
    }
    setMonitorSetting(QStringLiteral("Widgets/hiddenWidgets"), stored);
}

// Listeners get aboutToShowWidget while the widget is still missing from widgets(), and
// widgetShowed once the list has been rebuilt.
void LvMonitorModel::showWidget(QObject *widget)
{
    if (!d->package || inWidgets(widget))
        return;
    const QUrl url = d->package->widgetUrl(widget);
    // A widget the package does not list cannot be shown: reporting a show would be false.
    if (url.isEmpty()) {
        qWarning().noquote() << "[LvMonitorModel] showWidget: not a widget of the package:"
                             << LvUtils::className(widget);
        return;
    }
    Q_EMIT aboutToShowWidget(widget);
    qInfo().noquote() << "[LvMonitorModel] showWidget:" << url.toString();
    QList<QUrl> hidden = hiddenWidgets();
    hidden.removeAll(url);
    storeHiddenWidgets(hidden);
    updateWidgets();
    Q_EMIT widgetShowed(widget);
    fireModelEvent(LvDataCollection::ACT_FUNCTION_ON, dataCollectionEventName(widget));
}

void LvMonitorModel::hideWidget(QObject *widget)
{
    // Also false without a package, so d->package can be used below. As a shown widget is not in
    // the hidden list, its URL is appended only once.
    if (!inWidgets(widget))
        return;
    Q_EMIT aboutToHideWidget(widget);
    const QUrl url = d->package->widgetUrl(widget);
    qInfo().noquote() << "[LvMonitorModel] hideWidget:" << url.toString();
    QList<QUrl> hidden = hiddenWidgets();
    hidden.append(url);
    storeHiddenWidgets(hidden);
    updateWidgets();
    Q_EMIT widgetHided(widget);
    fireModelEvent(LvDataCollection::ACT_FUNCTION_OFF, dataCollectionEventName(widget),
        LvDataCollection::SOURCE_USER);
}

void LvMonitorModel::openResolutionSettings()
{
    qInfo().noquote() << "[LvMonitorModel] openResolutionSettings" << modelName();
    LvPlatform::openResolutionSettings(handler());
    fireModelEvent(LvDataCollection::ACT_RESOLUTION, QString());
}

// The event is sent whether or not the platform call succeeded; the caller learns that from the
// result.
bool LvMonitorModel::openFocusAssist()
{
    qInfo().noquote() << "[LvMonitorModel] openFocusAssist";
    const bool opened = LvPlatform::openFocusAssist();
    fireModelEvent(LvDataCollection::ACT_FOCUS, QString());
    return opened;
}
