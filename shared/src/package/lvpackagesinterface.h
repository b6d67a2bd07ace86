#pragma once

#include "lvshared_export.h"

#include "monitorinfo.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtPlugin>

#include <functional>

class LvMonitorModel;

#define LvPackagesInterface_iid "com.zendrel.lvpackagesinterface/1.9"

/*
 * The interface of a feature package plug-in. The loader casts a plug-in instance to it by the
 * interface id, keeps the package until exit and asks it which models it serves and to build the
 * monitor model of such a monitor.
 */
class LVSHARED_EXPORT LvPackagesInterface
{
public:
    // Builds the monitor model of one monitor; the caller owns the result.
    using ModelConstructor = std::function<LvMonitorModel *(QObject *, MonitorInfoPtr)>;

    virtual ~LvPackagesInterface();

    virtual QString name() const = 0;
    // Empty: the loader builds a plain LvMonitorModel.
    virtual ModelConstructor modelConstructor() const;
    virtual QList<QUrl> widgets() const = 0;
    // The model names served, matched exactly.
    virtual QStringList monitors() const = 0;
    virtual QColor themeColor() const = 0;
    // The package's QML strings object, or null.
    virtual QObject *translator() const = 0;

    // The package version text; empty unless the package sets it.
    QString version;
};

Q_DECLARE_INTERFACE(LvPackagesInterface, LvPackagesInterface_iid)
