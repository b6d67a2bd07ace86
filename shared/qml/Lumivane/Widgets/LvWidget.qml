import QtQuick
import QtQuick.Templates as T
import Lumivane
import Lumivane.Controls
import Lumivane.Style

// The base of the main window's widgets. Its bindings live as long as the widget, and only in the
// main window: a widget shown elsewhere (a preview) leaves the modules alone.
T.AbstractButton {
    id: root

    required property real targetWidth
    required property real targetHeight
    required property LvMonitorModel monitor
    readonly property QtObject translator: root.monitor && root.monitor.package
                                           ? root.monitor.package.translator : null
    readonly property bool isCurrentModel: root.monitor ? root.monitor.isCurrentModel : false
    readonly property var mainWindow: root.Window.window
    property color themeColor: LvStyle.mainThemeColor
    property bool functionSupported: true
    property bool widgetHidable: true
    property LvSettingPreferenceInnerPage settingsInnerPage
    property Component page
    property list<Component> bindings
    property list<QtObject> bindingInstances

    signal openPageRequested(Component page)
    signal openOtherPageRequested(string widgetName)

    function openPage(targetPage: Component) {
        const shown = targetPage ? targetPage : root.page
        if (shown)
            root.openPageRequested(shown)
    }

    function bind() {
        if (!root.mainWindow || root.mainWindow !== LvContext.window) // qmllint disable type
            return
        const instances = []
        for (let i = 0; i < root.bindings.length; ++i) {
            const instance = root.bindings[i].createObject(root)
            if (!instance)
                continue
            if (typeof instance.afterBindAction === "function")
                instance.afterBindAction()
            instances.push(instance)
        }
        root.bindingInstances = instances
    }

    function unbind() {
        for (let i = 0; i < root.bindingInstances.length; ++i) {
            const instance = root.bindingInstances[i]
            if (!instance)
                continue
            if (typeof instance.beforeUnbindAction === "function")
                instance.beforeUnbindAction()
            const fallback = instance.defaultValue !== undefined ? instance.defaultValue : false
            const target = instance.target
            const property = instance.property
            // Off first, so that the restore of the binding does not win over the default.
            if ("when" in instance)
                instance.when = false
            if (target && property)
                target[property] = fallback
            instance.destroy()
        }
        root.bindingInstances = []
    }

    Component.onCompleted: root.bind()
    Component.onDestruction: root.unbind()

    width: root.targetWidth
    height: root.targetHeight
    checkable: true
    checked: false
    hoverEnabled: root.enabled

    background: Rectangle {
        radius: Qt.platform.os === "windows" ? 4 : 10
        color: "#99f6f6f6"
        border.width: 1
        border.color: "#c7c7c7"
    }
}
