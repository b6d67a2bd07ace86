import QtQuick
import QtQuick.Templates as T

// A read-only rich text in a bordered, scrolling box. contentRead turns true once the reader
// has seen the whole text, and starts again with every new text.
Rectangle {
    id: root

    property alias text: area.text
    property bool contentRead: false

    signal linkActivated(string link)

    function checkRead() {
        if (flick.contentHeight <= flick.height + 1
                || flick.contentY + flick.height >= flick.contentHeight - 1)
            root.contentRead = true
    }

    implicitWidth: 400
    implicitHeight: 300
    border.width: 1
    border.color: "#d9d9d9"
    color: "transparent"

    Flickable {
        id: flick

        anchors.fill: parent
        anchors.margins: 1
        clip: true
        contentWidth: width
        contentHeight: area.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: root.checkRead()
        onContentHeightChanged: root.checkRead()
        onHeightChanged: root.checkRead()

        T.ScrollBar.vertical: LvScrollBar {}

        TextEdit {
            id: area

            width: flick.width
            leftPadding: 32
            rightPadding: 32
            topPadding: 16
            readOnly: true
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.Wrap
            font.pixelSize: 16
            onLinkActivated: link => root.linkActivated(link)
            onTextChanged: {
                root.contentRead = false
                root.checkRead()
            }
        }
    }
}
