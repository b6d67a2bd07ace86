import QtQuick
import Lumivane.Controls
import Lumivane.Style

// A titled group of radio rows, one per choice ({ "value", "text", "enabled" }); a click reports
// the value and the rows keep following `current`.
Column {
    id: root

    property string title
    property var choices: []
    property int current: -1
    property color themeColor: LvStyle.mainThemeColor

    signal chosen(int value)

    width: parent ? parent.width : 270
    spacing: 2

    Text {
        visible: root.title !== ""
        text: root.title
        font.pixelSize: 10
        color: LvStyle.titleTextColor
    }

    Repeater {
        model: root.choices

        LvRadioDelegate {
            id: radio

            required property var modelData

            objectName: "radio" + radio.modelData.value
            width: root.width
            height: 22
            enabled: radio.modelData.enabled !== false
            text: radio.modelData.text
            font.pixelSize: 10
            themeColor: root.themeColor
            // Every row follows `current` alone: an exclusive group would uncheck the row of the
            // value still in force when the monitor refuses the one clicked.
            autoExclusive: false
            checked: root.current === radio.modelData.value
            onClicked: {
                root.chosen(radio.modelData.value)
                radio.checked = Qt.binding(() => root.current === radio.modelData.value)
            }
        }
    }
}
