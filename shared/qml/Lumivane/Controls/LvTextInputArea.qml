import QtQuick
import QtQuick.Templates as T

// A multi-line editable text with its own scrolling.
Rectangle {
    id: root

    property alias text: area.text
    property alias placeholderText: area.placeholderText
    property alias placeholderTextColor: area.placeholderTextColor
    readonly property alias textAreaFocus: area.activeFocus

    signal editingFinished()

    implicitWidth: 240
    implicitHeight: 80
    radius: 5
    color: "transparent"
    border.color: root.textAreaFocus ? "#6b6b6b" : "#000000"
    border.width: root.textAreaFocus ? 3 : 1

    Flickable {
        id: flick

        anchors.fill: parent
        anchors.margins: 4
        clip: true
        contentWidth: width
        contentHeight: area.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        T.TextArea {
            id: area

            width: flick.width
            font.pixelSize: 13
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            onEditingFinished: root.editingFinished()
            onCursorRectangleChanged: {
                if (cursorRectangle.y < flick.contentY)
                    flick.contentY = cursorRectangle.y
                else if (cursorRectangle.y + cursorRectangle.height > flick.contentY + flick.height)
                    flick.contentY = cursorRectangle.y + cursorRectangle.height - flick.height
            }

            Text {
                x: area.leftPadding
                y: area.topPadding
                text: area.placeholderText
                font: area.font
                color: area.placeholderTextColor
                visible: area.length === 0 && area.preeditText.length === 0
            }
        }
    }
}
