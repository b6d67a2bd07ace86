import QtQuick
import Lumivane.Controls
import Lumivane.Style

// A titled slider of whole steps that reports where it was let go and otherwise follows `value`.
Column {
    id: root

    property string title
    property alias from: slider.from
    property alias to: slider.to
    property int value: 0
    // The text at the slider's right (by default where the handle stands); empty for none.
    property string valueText: String(Math.round(slider.value))

    signal moved(int value)

    // Back to the held value, after a move that was refused.
    function reset() {
        slider.value = Qt.binding(() => root.value)
    }

    function report() {
        const whole = Math.round(slider.value)
        if (whole !== root.value)
            root.moved(whole)
    }

    width: parent ? parent.width : 270
    spacing: 4

    Text {
        visible: root.title !== ""
        text: root.title
        font.pixelSize: 10
        color: LvStyle.titleTextColor
    }

    LvSlider {
        id: slider

        objectName: "slider"
        width: root.width
        height: 20
        stepSize: 1
        value: root.value
        text: root.valueText
        textHorizontalAlignment: Text.AlignRight
        // A drag writes once, where it is let go; keys write at once.
        onMoved: {
            if (!slider.pressed)
                root.report()
        }
        onPressedChanged: {
            if (!slider.pressed)
                root.report()
        }
    }
}
