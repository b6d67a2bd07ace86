import QtQuick
import Lumivane.Controls

// The 40 px image button of LvBasicWidget and LvWideWidget, on a round background in the theme
// colour while its widget is active. Each widget places it and decides what a toggle does.
LvImageButton {
    id: root

    property bool active: false
    property color activeColor

    width: 40
    height: 40
    checkable: true
    checked: root.active

    Rectangle {
        z: -1
        anchors.fill: parent
        radius: width / 2
        color: root.activeColor
        visible: root.active
    }
}
