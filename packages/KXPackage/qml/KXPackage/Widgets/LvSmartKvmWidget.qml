import QtQuick
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The full smart KVM. The series' model has no such module: read through a guard, so the widget
// stays hidden and touches nothing.
LvWidget {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var smartKvm: root.kxMonitor && root.kxMonitor.smartKvm !== undefined
                                    ? root.kxMonitor.smartKvm : null

    targetWidth: 308
    targetHeight: 48
    font.pixelSize: 10
    font.weight: Font.Light
    widgetHidable: true
    checkable: false
    text: qsTr("KVM")
    functionSupported: root.smartKvm !== null && root.smartKvm.smartKvmEnable === true

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.smartKvm
            }
        }
    ]

    contentItem: Row {
        leftPadding: 12
        rightPadding: 12
        topPadding: 12
        bottomPadding: 12
        spacing: 4

        LvTextMarquee {
            width: 72
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font.pixelSize: 10
            font.weight: Font.Light
            color: LvStyle.plainTextColor
        }

        Text {
            width: 192
            anchors.verticalCenter: parent.verticalCenter
            text: root.smartKvm && root.smartKvm.state ? qsTr("On") : qsTr("Off")
            font.pixelSize: 10
            color: LvStyle.plainTextColor
        }
    }
}
