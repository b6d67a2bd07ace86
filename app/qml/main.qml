import QtQuick
import QtQuick.Window
import Lumivane

// The main window's frame: a frameless panel with the title bar of the Linux desktop.
Window {
    id: root

    readonly property int pageRadius: 20
    // Without a compositing manager the transparent corners would show black: square ones then.
    readonly property int cornerRadius: LvContext.compositing ? root.pageRadius : 0
    readonly property int titleBarHeight: 36

    width: 340
    height: 480
    visible: true
    title: qsTr("Lumivane 2")
    color: "transparent"
    // The linter of Qt 6.4 does not know the window flags of the Qt namespace.
    flags: Qt.Window | Qt.FramelessWindowHint // qmllint disable

    // Until the consent flow lands the licence counts as accepted for this session only; nothing
    // is stored, so that flow still asks every user once.
    Component.onCompleted: LvContext.eulaAgreed = true

    // A second start of the program knocked: bring the window forward.
    function triggeredFromOtherInstance() {
        console.log("[GUI] triggered from other instance")
        if (root.visible)
            return
        root.show()
        root.raise()
        root.requestActivate()
    }

    Rectangle {
        id: mainPage

        objectName: "mainPage"
        anchors.fill: parent
        radius: root.cornerRadius
        color: "#f7f8fa"
        border.color: "#d9dce1"
        border.width: 1

        Item {
            id: titleBar

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: root.titleBarHeight

            DragHandler {
                target: null
                onActiveChanged: {
                    if (active)
                        root.startSystemMove()
                }
            }

            Text {
                anchors.left: parent.left
                anchors.leftMargin: root.pageRadius
                anchors.verticalCenter: parent.verticalCenter
                text: root.title
                font.pixelSize: 14
                font.bold: true
                color: "#1f2329"
            }

            Rectangle {
                id: closeButton

                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                radius: 12
                color: closeArea.containsMouse ? "#e5484d" : "transparent"

                Text {
                    anchors.centerIn: parent
                    text: "\u2715"
                    font.pixelSize: 12
                    color: closeArea.containsMouse ? "white" : "#5c6370"
                }

                MouseArea {
                    id: closeArea

                    anchors.fill: parent
                    hoverEnabled: true
                    // Closing only hides the window: the program runs on.
                    onClicked: root.close()
                }
            }
        }

        // The connected monitors; the current one is marked.
        Column {
            id: monitorColumn

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: titleBar.bottom
            anchors.margins: root.pageRadius
            spacing: 8

            Repeater {
                // The type registrar of Qt 6.4 writes this property's type as the C++ list, which
                // its linter does not take for a list of monitor models.
                model: LvContext.monitorList // qmllint disable type

                delegate: Text {
                    id: monitorName

                    required property LvMonitorModel modelData

                    // The repeater gives each row to the column before its bindings run.
                    width: parent.width
                    elide: Text.ElideRight
                    text: monitorName.modelData.modelName
                    font.pixelSize: 13
                    font.bold: monitorName.modelData === LvContext.currentMonitorModel
                    color: "#1f2329"
                }
            }
        }
    }
}
