import QtQuick

// The grey box of an action popup that shows the module's other values, one row per entry
// ({ title, value }), the value at the right.
Rectangle {
    id: root

    property var rows: []

    implicitHeight: list.implicitHeight + 16
    radius: 8
    color: "#f2f2f2"

    Column {
        id: list

        x: 8
        y: 8
        width: root.width - 16
        spacing: 6

        Repeater {
            model: root.rows

            Item {
                id: row

                required property var modelData

                width: list.width
                implicitHeight: 20

                Text {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.title
                    font.pixelSize: 13
                }

                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.value
                    font.pixelSize: 13
                }
            }
        }
    }
}
