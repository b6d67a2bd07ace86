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

    // A toggle only asks the widget for a change; afterwards the button shows the widget's state
    // again, also when the widget declines (a question answered "Cancel") or the change fails.
    // Connected last, so the widget's own handlers still read the toggled value.
    Component.onCompleted: root.toggled.connect(() => root.checked = Qt.binding(() => root.active))

    Rectangle {
        z: -1
        anchors.fill: parent
        radius: width / 2
        color: root.activeColor
        visible: root.active
    }
}
