#pragma once

// The series package's widgets made in the program's engine, their sliders found and pressed where
// a handle would stand, and the events they fire.

#include "eventtesting.h"
#include "lvcontext.h"
#include "lvdatacollection.h"
#include "lvmonitormodel.h"
#include "qmlhosttesting.h"
#include "xenvironment.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPointF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStringList>

#include <memory>
#include <utility>

// Loads the environment options (key, value) from a file written at `path`, as the program's own
// environment file gives them; false when the file cannot be written.
inline bool loadEnvironmentOptions(
    const QString &path, const QList<std::pair<const char *, const char *>> &options)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("<environment>\n");
    for (const auto &[key, value] : options)
        file.write(QByteArray("  <option key=\"") + key + "\">" + value + "</option>\n");
    file.write("</environment>\n");
    file.close();
    XEnvironment::loadVars(path);
    return true;
}

// The host over the simulated DUMMY0, DUMMY1 and built-in eDP-1 of data/monitors_scaling.json,
// with the resolution switched on (off on this platform by default) and the events listened to;
// the switch is written into `folder`. The host's window is the program's main window.
inline bool startScalingHost(QmlHost &host, AnalyticsEvents &analytics, const QString &folder)
{
    const bool started = host.start(LV_APP_TEST_DATA "/monitors_scaling.json", 3, [&] {
        return loadEnvironmentOptions(
                   folder + QStringLiteral("/switches.env"), {{"using.resolution", "true"}})
            && analytics.listen();
    });
    if (started)
        LvContext::instance()->setWindow(host.host());
    return started;
}

// The context's model of the monitor on `connector`, or null.
inline LvMonitorModel *contextMonitor(const QString &connector)
{
    const QList<LvMonitorModel *> models = LvContext::instance()->monitorList();
    for (LvMonitorModel *model : models) {
        if (model->handler()->osMonitorID() == connector)
            return model;
    }
    return nullptr;
}

// A slider's end, handle position, enabled state, text and text alignment.
inline QVariantList sliderState(const QQuickItem *slider)
{
    return {slider->property("to"), slider->property("value"), slider->isEnabled(),
        slider->property("text"), slider->property("textHorizontalAlignment")};
}

// The slider of the widget's row named `row` ("monitorRow", "builtInRow").
inline QQuickItem *rowSlider(QObject *widget, const char *row)
{
    auto *rowItem = widget->findChild<QQuickItem *>(QString::fromLatin1(row));
    return rowItem ? rowItem->findChild<QQuickItem *>(QStringLiteral("slider")) : nullptr;
}

// Where the handle of `slider` stands at `value`, in its window.
inline QPoint sliderPoint(QQuickItem *slider, double value)
{
    const auto *handle = slider->property("handle").value<QQuickItem *>();
    const double to = slider->property("to").toDouble();
    const double extent = slider->property("availableWidth").toDouble() - handle->width();
    const double x = slider->property("leftPadding").toDouble() + handle->width() / 2
        + (to > 0 ? value / to : 0) * extent;
    return slider->mapToScene(QPointF(x, slider->height() / 2)).toPoint();
}

// "name|trigger" of the events of `action` fired since the last call.
inline QStringList takeActionEvents(AnalyticsEvents &analytics, const QString &action)
{
    const QString trigger = AnalyticsEvents::dimension(LvDataCollection::CD_TRIGGER_BY);
    QStringList out;
    const QList<QVariantMap> all = analytics.take();
    for (const QVariantMap &event : all) {
        if (event.value(QStringLiteral("action")).toString() == action)
            out << event.value(QStringLiteral("e_n")).toString() + u'|'
                    + event.value(trigger).toString();
    }
    return out;
}
