import QtQuick
import Lumivane
import Lumivane.BrightnessSync
import Lumivane.Controls

// The brightness-sync switch beside a brightness slider: shown while the sync can join two
// monitors, usable for a monitor that can follow it.
LvImageButton {
    id: root

    property LvMonitorModel monitor
    property var picture
    readonly property var brightnessSync: LvBrightnessSyncManager.brightnessSync
    readonly property var synchronizable: LvBrightnessSyncManager.synchronizableMonitorList
    readonly property bool shown: root.picture !== null && root.picture.brightnessSyncEnable
                                  && root.synchronizable.length >= 2
    readonly property bool syncOn: root.brightnessSync ? root.brightnessSync.state === true : false

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    objectName: "brightnessSyncLink"
    implicitWidth: 20
    implicitHeight: 20
    visible: root.shown
    enabled: root.synchronizable.indexOf(root.monitor) >= 0
    checkable: true
    checked: root.syncOn
    imageSource: LvImageSource {
        normal: root.image("icon_brightness_sync_=nor.svg")
        checked: root.image("icon_brightness_sync_=active.svg")
        disabled: root.image("icon_brightness_sync_=dis.svg")
    }
    onClicked: {
        LvBrightnessSyncManager.toggle(true)
        root.checked = Qt.binding(() => root.syncOn)
    }
}
