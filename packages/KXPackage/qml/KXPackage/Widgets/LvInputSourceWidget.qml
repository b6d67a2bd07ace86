import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The monitor's main input, chosen from the inputs it offers.
LvWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var inputSource: root.kxMonitor && root.kxMonitor.inputSource
                                       ? root.kxMonitor.inputSource : null
    readonly property var sources: root.inputSource ? Array.from(root.inputSource.inputSourceList) : []

    targetWidth: 308
    targetHeight: 48
    font.pixelSize: 10
    font.weight: Font.Light
    checkable: false
    text: qsTr("Input source")
    functionSupported: root.inputSource !== null

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.inputSource
            }
        }
    ]

    contentItem: Row {
        leftPadding: 12
        rightPadding: 12
        spacing: 8

        Text {
            width: 72
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Input")
            font.pixelSize: 10
            font.weight: Font.Light
            color: LvStyle.plainTextColor
        }

        LvComboBox {
            id: sourceBox

            objectName: "inputBox"
            width: 204
            height: 24
            anchors.verticalCenter: parent.verticalCenter
            model: root.sources
            translateFunction: source => root.translator ? String(root.translator.inputSource(source))
                                                         : source
            currentIndex: root.inputSource ? root.sources.indexOf(
                                                 root.inputSource.currentMainInputSource) : -1
            onActivated: index => {
                if (root.inputSource && index >= 0 && index < root.sources.length)
                    root.inputSource.currentMainInputSource = root.sources[index]
                // The box shows the monitor's input, whatever was chosen.
                sourceBox.currentIndex = Qt.binding(
                    () => root.inputSource ? root.sources.indexOf(
                                                 root.inputSource.currentMainInputSource) : -1)
            }
        }
    }
}
