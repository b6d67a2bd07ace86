#pragma once

#include "torvel_export.h"

#include <QQmlExtensionPlugin>

#include <memory>

class XQmlPluginPrivate;

// XQmlPlugin: base of the system's QML extension plug-ins. When the engine initialises the
// module it installs the module's translations from ":/translations/<uri>" and, for a module
// loaded from a folder on disk, registers the resource pack "<folder>/<uri>.xres" at ":/". The
// destructor takes both away again unless the application is closing down. Main thread.
//
// A derived plug-in (cmake/LvQmlPlugin.cmake writes them) only declares its metadata and links its
// module's type registration; it keeps registerTypes empty and initializeEngine as it is here.
class TORVEL_EXPORT XQmlPlugin : public QQmlExtensionPlugin
{
public:
    explicit XQmlPlugin(QObject *parent = nullptr);
    ~XQmlPlugin() override;

    // Types are registered by the module's generated registration function, not here.
    void registerTypes(const char *uri) override;
    void initializeEngine(QQmlEngine *engine, const char *uri) override;

private:
    std::unique_ptr<XQmlPluginPrivate> const d;
};
