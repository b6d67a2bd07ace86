import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// A tab with an icon over its text.
T.TabButton {
    id: root

    property bool isCurrentItem: false
    property url imageSource

    implicitWidth: 64
    implicitHeight: 50
    font.pixelSize: 11

    contentItem: Column {
        spacing: 2

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            height: root.height * 14 / 25
            width: height
            sourceSize.width: width
            sourceSize.height: height
            source: root.imageSource
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.text
            font: root.font
            elide: Text.ElideRight
            color: root.isCurrentItem ? LvStyle.tabButtonHighlightTextColor
                   : root.pressed ? LvStyle.tabButtonPressedTextColor
                   : LvStyle.tabButtonNormalTextColor
        }
    }

    background: Rectangle {
        radius: root.height / 9
        color: root.isCurrentItem ? "#e9e9e8" : root.pressed ? "#dfdddc" : "transparent"
    }
}
