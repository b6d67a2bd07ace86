import QtQuick
import QtQuick.Templates as T
import Lumivane
import Lumivane.Controls
import Lumivane.Style

// Edits the volume and audio mode of a flow's or focus mode's action, previewing them on the
// monitor.
LvPopupAction {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var volume: root.kxMonitor && root.kxMonitor.volume
                                       ? root.kxMonitor.volume : null
    readonly property bool hasAudioModes: root.volume !== null && root.volume.audioModeEnable
    property int recordedVolume: 0
    property string recordedAudioMode

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    function volumeIcon(level: real): url {
        const name = level >= 0.7 ? "High" : level >= 0.41 ? "Middle" : level > 0 ? "Low" : "Mute"
        return root.image("icon_volume_=" + name + ".svg")
    }

    // Recorded before the action's stored values are previewed, so that cancel returns to the
    // monitor's own.
    function recordProps() {
        if (!root.volume)
            return
        root.recordedVolume = root.volume.displayVolume
        if (root.hasAudioModes)
            root.recordedAudioMode = root.volume.audioMode
        const storedVolume = root.action ? root.action.actionProperty("displayVolume") : undefined
        if (root.isValid(storedVolume))
            root.volume.displayVolume = Number(storedVolume)
        const storedMode = root.action ? root.action.actionProperty("audioMode") : undefined
        if (root.hasAudioModes && root.isValid(storedMode)
                && root.volume.audioModeList.indexOf(String(storedMode)) >= 0)
            root.volume.audioMode = String(storedMode)
    }

    function restoreProps() {
        if (!root.volume)
            return
        root.volume.displayVolume = root.recordedVolume
        if (root.hasAudioModes && root.recordedAudioMode !== "")
            root.volume.audioMode = root.recordedAudioMode
    }

    function acceptProps() {
        if (!root.volume)
            return
        const props = { "displayVolume": root.volume.displayVolume }
        if (root.hasAudioModes)
            props["audioMode"] = root.volume.audioMode
        root.accepted(root.volume, props)
    }

    title: qsTr("Audio")
    actionContentComp: Column {
        spacing: 12

        Row {
            spacing: 8

            Text {
                width: 120
                height: 20
                verticalAlignment: Text.AlignVCenter
                text: qsTr("Audio")
                font.pixelSize: 13
                color: LvStyle.plainTextColor
            }

            LvSlider {
                id: slider

                objectName: "volumeSlider"
                width: 192
                height: 20
                from: 0
                to: root.volume ? root.volume.maxVolume : 100
                stepSize: 1
                moveSmoothly: true
                value: root.volume ? root.volume.displayVolume : 0
                leftIconSource: root.volumeIcon(slider.value / slider.to)
                onMoved: {
                    if (root.volume)
                        root.volume.displayVolume = Math.round(slider.value)
                }
            }
        }

        Row {
            visible: root.hasAudioModes
            spacing: 8

            Text {
                width: 120
                height: 24
                verticalAlignment: Text.AlignVCenter
                text: qsTr("Audio Mode :")
                font.pixelSize: 13
                color: LvStyle.plainTextColor
            }

            LvComboBox {
                id: modeBox

                objectName: "audioModeBox"
                height: 24
                implicitContentWidthPolicy: T.ComboBox.WidestText
                model: root.hasAudioModes ? root.volume.audioModeList : []
                translateFunction: mode => root.translator ? String(root.translator.audioMode(mode))
                                                           : mode
                currentIndex: root.hasAudioModes
                              ? root.volume.audioModeList.indexOf(root.volume.audioMode) : -1
                onActivated: index => {
                    root.volume.audioMode = root.volume.audioModeList[index]
                    modeBox.currentIndex = Qt.binding(
                        () => root.hasAudioModes
                              ? root.volume.audioModeList.indexOf(root.volume.audioMode) : -1)
                }
            }
        }
    }
}
