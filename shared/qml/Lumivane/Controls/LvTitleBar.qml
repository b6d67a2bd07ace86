import QtQuick
import QtQuick.Window

// A white bar with the window's title and a close button; a press anywhere on it moves the window.
Rectangle {
    id: root

    property string title: root.Window.window ? root.Window.window.title : ""
    property bool isMoving: false

    signal closeWindowRequested()

    implicitHeight: 40
    color: "#ffffff"

    MouseArea {
        anchors.fill: parent
        onPressed: {
            if (root.Window.window)
                root.Window.window.startSystemMove()
        }
    }

    Text {
        anchors.centerIn: parent
        text: root.title
        font.pixelSize: 13
        font.bold: true
    }

    LvImageButton {
        anchors.right: parent.right
        anchors.top: parent.top
        width: 46
        height: 32
        imageSource: LvImageSource {
            normal: "qrc:/images/shared/WControl_rest_Close.svg"
            hovered: "qrc:/images/shared/WControl_Hover_Close.svg"
            pressed: "qrc:/images/shared/WControl_Pressed_Close.svg"
            disabled: "qrc:/images/shared/WControl_dis_Close.svg"
        }
        onClicked: root.closeWindowRequested()
    }
}
