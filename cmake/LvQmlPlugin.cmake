# lv_add_qml_plugin_module(<target> URI <uri> [CLASS_NAME <class>] [PLUGIN_TARGET <plugin target>]
#                          <further qt_add_qml_module arguments...>)
#
# A QML module whose plug-in derives from XQmlPlugin, so that importing the module installs its
# translations (":/translations/<uri>") and registers its resource pack ("<uri>.xres" beside the
# qmldir). The plug-in class (default name: the URI with every other character than letters and
# digits as "_", then "Plugin") is written into the build folder: it declares the QML extension
# interface with the "uri" metadata and only references the module's generated type registration.
# The qmldir names it an optional plug-in with its class name. PLUGIN_TARGET defaults to
# <target>plugin, as qt_add_qml_module does; give <target> itself for a module whose plug-in is
# its only library.
function(lv_add_qml_plugin_module target)
    cmake_parse_arguments(ARG "" "URI;CLASS_NAME;PLUGIN_TARGET" "" ${ARGN})
    if(NOT ARG_URI)
        message(FATAL_ERROR "lv_add_qml_plugin_module(${target}): URI is required")
    endif()
    string(REGEX REPLACE "[^A-Za-z0-9]" "_" escaped_uri "${ARG_URI}")
    if(NOT ARG_CLASS_NAME)
        set(ARG_CLASS_NAME "${escaped_uri}Plugin")
    endif()
    if(NOT ARG_PLUGIN_TARGET)
        set(ARG_PLUGIN_TARGET "${target}plugin")
    endif()

    qt_add_qml_module(${target}
        URI "${ARG_URI}"
        PLUGIN_TARGET ${ARG_PLUGIN_TARGET}
        CLASS_NAME ${ARG_CLASS_NAME}
        NO_GENERATE_PLUGIN_SOURCE
        ${ARG_UNPARSED_ARGUMENTS}
    )

    set(source_base "${ARG_PLUGIN_TARGET}_${ARG_CLASS_NAME}")
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${source_base}.cpp")
    file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT [[
// Written by lv_add_qml_plugin_module (cmake/LvQmlPlugin.cmake).

#include "xqmlplugin.h"

extern void qml_register_types_@escaped_uri@();

class @ARG_CLASS_NAME@ : public XQmlPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QQmlExtensionInterface/1.0")

public:
    @ARG_CLASS_NAME@()
    {
        // Keeps the module's type registration linked in.
        volatile auto registration = &qml_register_types_@escaped_uri@;
        Q_UNUSED(registration)
    }
};

#include "@source_base@.moc"
]])
    target_sources(${ARG_PLUGIN_TARGET} PRIVATE "${source}")
    set_source_files_properties("${source}" PROPERTIES SKIP_AUTOMOC OFF)
    target_link_libraries(${ARG_PLUGIN_TARGET} PRIVATE Torvel)
endfunction()
