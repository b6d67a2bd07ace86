import QtQuick
import QtQuick.Templates as T

// A list row that only draws its highlight; the user gives the content.
T.ItemDelegate {
    id: root

    property color backgroundColor: "#097bf8"
    property real radius: 0

    background: Rectangle {
        radius: root.radius
        color: root.backgroundColor
        visible: root.highlighted
    }
}
