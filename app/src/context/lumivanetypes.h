#pragma once

// The native types of module "Lumivane", in registration order: one declaration-only class per
// type, named as QML names it with a lower-case first letter (the registrar sorts by class name,
// and a wrapper must not hide the class it registers), so the module registers them in this order.
// Singletons are the objects the program's own code uses; they outlive every engine.

#include "lvappupdate.h"
#include "lvauth.h"
#include "lvbrightnessikeyboard.h"
#include "lvbrightnesssync.h"
#include "lvcontext.h"
#include "lvdatacollection.h"
#include "lvflowaction.h"
#include "lvfocusaction.h"
#include "lvkvm.h"
#include "lvmediadevices.h"
#include "lvmenu.h"
#include "lvmodelmoduleinterface.h"
#include "lvmoduleaction.h"
#include "lvmonitormodel.h"
#include "lvmultimonitorsynccontrol.h"
#include "lvpackage.h"
#include "lvserverlocation.h"
#include "lvshortcutaction.h"
#include "lvsystemtrayband.h"
#include "lvsystemtrayicon.h"
#include "lvtimeperiod.h"
#include "lvtriggersource.h"
#include "lvvcpnode.h"
#include "lvvolumeikeyboard.h"
#include "lvwindowhelper.h"
#include "monitormodel.h"
#include "torvelrectshape.h"
#include "torvelsolidshapeborder.h"

#include <QAction>
#include <QJSEngine>
#include <QtQml/qqml.h>

namespace LumivaneTypes {

// The instance as a singleton that C++ keeps.
template <typename T>
T *cppOwned(T *object)
{
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

struct lvAppUpdate
{
    Q_GADGET
    QML_FOREIGN(LvAppUpdate)
    QML_NAMED_ELEMENT(LvAppUpdate)
    QML_UNCREATABLE("Internal class")
};

struct lvAuth
{
    Q_GADGET
    QML_FOREIGN(LvAuth)
    QML_NAMED_ELEMENT(LvAuth)
    QML_SINGLETON

public:
    static ::LvAuth *create(QQmlEngine *, QJSEngine *) { return cppOwned(::LvAuth::instance()); }
};

struct lvContext
{
    Q_GADGET
    QML_FOREIGN(LvContext)
    QML_NAMED_ELEMENT(LvContext)
    QML_SINGLETON

public:
    static ::LvContext *create(QQmlEngine *, QJSEngine *)
    {
        return cppOwned(::LvContext::instance());
    }
};

// The tray icon and its native menu; QML creates them.
struct lvMenu
{
    Q_GADGET
    QML_FOREIGN(LvMenu)
    QML_NAMED_ELEMENT(LvMenu)
};

struct lvMenuItem
{
    Q_GADGET
    QML_FOREIGN(QAction)
    QML_NAMED_ELEMENT(LvMenuItem)
};

struct lvSystemTrayIcon
{
    Q_GADGET
    QML_FOREIGN(LvSystemTrayIcon)
    QML_NAMED_ELEMENT(LvSystemTrayIcon)
};

struct lvDataCollection
{
    Q_GADGET
    QML_FOREIGN(LvDataCollection)
    QML_NAMED_ELEMENT(LvDataCollection)
    QML_SINGLETON
    // The trigger sources live in a light header of their own; QML reads them here as before.
    QML_EXTENDED_NAMESPACE(LvTriggerSource)

public:
    static ::LvDataCollection *create(QQmlEngine *, QJSEngine *)
    {
        return cppOwned(::LvDataCollection::instance());
    }
};

struct lvFlowAction
{
    Q_GADGET
    QML_FOREIGN(LvFlowAction)
    QML_NAMED_ELEMENT(LvFlowAction)
    QML_UNCREATABLE("Internal class")
};

struct lvFocusAction
{
    Q_GADGET
    QML_FOREIGN(LvFocusAction)
    QML_NAMED_ELEMENT(LvFocusAction)
    QML_UNCREATABLE("Internal class")
};

struct lvKvm
{
    Q_GADGET
    QML_FOREIGN(LvKvm)
    QML_NAMED_ELEMENT(LvKvm)
    QML_UNCREATABLE("Internal class")
};

struct lvMediaDevices
{
    Q_GADGET
    QML_FOREIGN(LvMediaDevices)
    QML_NAMED_ELEMENT(LvMediaDevices)
    QML_UNCREATABLE("Internal class")
};

struct lvModule
{
    Q_GADGET
    QML_FOREIGN(LvModelModuleInterface)
    QML_NAMED_ELEMENT(LvModule)
    QML_UNCREATABLE("Internal class")
};

struct lvModuleAction
{
    Q_GADGET
    QML_FOREIGN(LvModuleAction)
    QML_NAMED_ELEMENT(LvModuleAction)
    QML_UNCREATABLE("Internal class")
};

struct lvMonitorModel
{
    Q_GADGET
    QML_FOREIGN(LvMonitorModel)
    QML_NAMED_ELEMENT(LvMonitorModel)
    QML_UNCREATABLE("Internal class")
};

struct lvPackage
{
    Q_GADGET
    QML_FOREIGN(LvPackage)
    QML_NAMED_ELEMENT(LvPackage)
    QML_UNCREATABLE("Internal class")
};

struct lvRectShape
{
    Q_GADGET
    QML_FOREIGN(TorvelRectShape)
    QML_NAMED_ELEMENT(LvRectShape)
};

struct lvServerLocation
{
    Q_GADGET
    QML_FOREIGN(LvServerLocation)
    QML_NAMED_ELEMENT(LvServerLocation)
    QML_SINGLETON

public:
    static ::LvServerLocation *create(QQmlEngine *, QJSEngine *)
    {
        return cppOwned(::LvServerLocation::instance());
    }
};

struct lvShortcutAction
{
    Q_GADGET
    QML_FOREIGN(LvShortcutAction)
    QML_NAMED_ELEMENT(LvShortcutAction)
    QML_UNCREATABLE("Internal class")
};

struct lvSystemTrayBand
{
    Q_GADGET
    QML_FOREIGN(LvSystemTrayBand)
    QML_NAMED_ELEMENT(LvSystemTrayBand)
};

struct lvTimePeriod
{
    Q_GADGET
    QML_FOREIGN(LvTimePeriod)
    QML_NAMED_ELEMENT(LvTimePeriod)
    QML_UNCREATABLE("Internal class")
};

struct lvVCPNode
{
    Q_GADGET
    QML_FOREIGN(LvVCPNode)
    QML_NAMED_ELEMENT(LvVCPNode)
    QML_UNCREATABLE("Internal class")
};

// The model's base: its properties are read through the monitor model.
struct monitorModel
{
    Q_GADGET
    QML_FOREIGN(MonitorModel)
    QML_ANONYMOUS
};

// The context's cross-monitor features: property types only.
struct lvBrightnessIKeyboard
{
    Q_GADGET
    QML_FOREIGN(LvBrightnessIKeyboard)
    QML_ANONYMOUS
};

struct lvBrightnessSync
{
    Q_GADGET
    QML_FOREIGN(LvBrightnessSync)
    QML_ANONYMOUS
};

struct lvMultiMonitorSyncControl
{
    Q_GADGET
    QML_FOREIGN(LvMultiMonitorSyncControl)
    QML_ANONYMOUS
};

struct lvVolumeIKeyboard
{
    Q_GADGET
    QML_FOREIGN(LvVolumeIKeyboard)
    QML_ANONYMOUS
};

struct lvWindowHelper
{
    Q_GADGET
    QML_FOREIGN(LvWindowHelper)
    QML_NAMED_ELEMENT(LvWindowHelper)
    QML_SINGLETON

public:
    static ::LvWindowHelper *create(QQmlEngine *, QJSEngine *)
    {
        return cppOwned(::LvWindowHelper::instance());
    }
};

// The border of a solid shape: a property type only.
struct torvelSolidShapeBorder
{
    Q_GADGET
    QML_FOREIGN(TorvelSolidShapeBorder)
    QML_ANONYMOUS
};

} // namespace LumivaneTypes
