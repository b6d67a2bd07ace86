import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets

// HDR of the monitor: the switch writes the model's state; a change the monitor reports by
// itself is counted as a sync.
LvAdvancedWidget {
    id: root

    // The state last reported, so that each change sends one event: the user's or the sync's.
    // Not a binding: it must not follow the model ahead of the change handler.
    property bool knownHdr: false

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    function setActive(state: bool) {
        if (!root.monitor)
            return
        if (!root.monitor.isHDREnable) {
            warning.openFor({})
            return
        }
        if (state === root.monitor.isHDR)
            return
        root.knownHdr = state
        root.monitor.isHDR = state
        if (root.monitor.isHDR === state)
            root.monitor.fireHdrChangedEvent(state, LvDataCollection.SOURCE_USER)
        else
            root.knownHdr = root.monitor.isHDR
    }

    Component.onCompleted: root.knownHdr = root.monitor ? root.monitor.isHDR : false

    text: qsTr("HDR")
    functionSupported: LvContext.envDeviceChoice("using.hdr", false) === true // qmllint disable type
    active: root.monitor ? root.monitor.isHDR : false
    widgetImage: LvImageSource {
        normal: root.image("O_btn_HDR_=nor.svg")
        hovered: root.image("O_btn_HDR_=hover.svg")
        checked: root.image("O_btn_HDR_=active.svg")
        disabled: root.image("O_btn_HDR_=disable.svg")
    }

    Connections {
        target: root.monitor
        ignoreUnknownSignals: true

        function onIsHDRChanged() {
            const state = root.monitor.isHDR
            if (state === root.knownHdr)
                return
            root.knownHdr = state
            root.monitor.fireHdrChangedEvent(state, LvDataCollection.SOURCE_SYNC)
        }
    }

    LvPopupLoader {
        id: warning

        sourceComponent: LvWarningWindow {
            widgetText: root.text
            title: qsTr("%1 is not supported in this Mode. Please check your system settings to enable this function.").arg(root.text)
            description: ""
        }
    }

    page: Component {
        LvPage {
            Column {
                spacing: 10

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                LvSwitch {
                    font.pixelSize: 10
                    text: root.text
                    themeColor: root.themeColor
                    checked: root.active
                    onToggled: root.setActive(checked)
                }

                Text {
                    width: 280
                    visible: root.monitor ? !root.monitor.isHDREnable : false
                    text: qsTr("%1 is not supported in this Mode. Please check your system settings to enable this function.").arg(root.text)
                    color: LvStyle.plainTextColor
                    wrapMode: Text.WordWrap
                }

                Text {
                    text: qsTr("HDR System Setting")
                    color: root.themeColor
                    font.underline: true

                    TapHandler {
                        onTapped: {
                            if (root.monitor)
                                root.monitor.openResolutionSettings()
                        }
                    }
                }
            }
        }
    }
}
