import QtQuick
import Lumivane.Controls
import Lumivane.Style

// A titled column of radio rows, one per choice ({ value, text, name }), the module's current
// value checked; a click asks for its value and leaves the check to follow the module.
Column {
    id: root

    property string title
    property var choices: []
    property int current: -1

    signal chosen(int value)

    spacing: 4

    Text {
        text: root.title
        font.pixelSize: 13
        color: LvStyle.plainTextColor
    }

    Repeater {
        model: root.choices

        LvRadioDelegate {
            required property var modelData

            objectName: modelData.name
            width: root.width
            height: 24
            text: modelData.text
            themeColor: LvStyle.settingThemeColor
            checked: root.current === modelData.value
            onClicked: {
                root.chosen(modelData.value)
                checked = Qt.binding(() => root.current === modelData.value)
            }
        }
    }
}
