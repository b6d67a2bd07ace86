import QtQuick
import QtQuick.Window
import Lumivane.Controls

// The title bar of the Linux desktops: lower, moved through a window mover, a small close button.
Rectangle {
    id: root

    property string title: root.Window.window ? root.Window.window.title : ""
    readonly property alias isMoving: mover.isMoving

    signal closeWindowRequested()

    implicitHeight: 34
    color: "#ffffff"

    LvWindowMover {
        id: mover

    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 10
        text: root.title
        font.pixelSize: 13
        font.bold: true
    }

    LvImageButton {
        objectName: "closeButton"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.top: parent.top
        anchors.topMargin: 10
        width: 24
        height: 24
        imageSource: LvImageSource {
            normal: "qrc:/images/shared/WControl_rest_Close.svg"
            hovered: "qrc:/images/shared/WControl_Hover_Close.svg"
            pressed: "qrc:/images/shared/WControl_Pressed_Close.svg"
            disabled: "qrc:/images/shared/WControl_dis_Close.svg"
        }
        onClicked: root.closeWindowRequested()
    }
}
