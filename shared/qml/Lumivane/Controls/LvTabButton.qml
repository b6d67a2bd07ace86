import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// A tab with an icon over its text.
T.TabButton {
    id: root

    property bool isCurrentItem: false
    property url imageSource

    // Checked is what the tab marks, so that what reads it (accessibility, the UI probe) sees
    // the mark: only its owner moves it, never a click.
    checkable: false
    autoExclusive: false
    checked: root.isCurrentItem

    implicitWidth: 64
    implicitHeight: 50
    font.pixelSize: 11

    // Icon and text together in the middle of the tab; a tab without an icon centres its text.
    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight

        Column {
            id: content

            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 2

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: String(root.imageSource) !== ""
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
    }

    background: Rectangle {
        radius: root.height / 9
        color: root.isCurrentItem ? "#e9e9e8" : root.pressed ? "#dfdddc" : "transparent"
    }
}
