import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// A one-line text field whose border thickens while it has focus.
T.TextField {
    id: root

    property color backgroundColor: "transparent"
    property real backgroundRadius: 5
    property color borderColor: root.activeFocus ? "#80007aff" : "#000000"
    property real borderWidth: root.activeFocus ? 3 : 1

    implicitWidth: Math.max(120, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(28, contentHeight + topPadding + bottomPadding)
    leftPadding: 8
    rightPadding: 8
    font.pixelSize: 13
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    color: LvStyle.plainTextColor

    Text {
        x: root.leftPadding
        width: root.width - root.leftPadding - root.rightPadding
        height: root.height
        verticalAlignment: Text.AlignVCenter
        text: root.placeholderText
        font: root.font
        color: LvStyle.hintTextColor
        elide: Text.ElideRight
        visible: root.length === 0 && root.preeditText.length === 0
    }

    background: Rectangle {
        radius: root.backgroundRadius
        color: root.backgroundColor
        border.color: root.borderColor
        border.width: root.borderWidth
    }
}
