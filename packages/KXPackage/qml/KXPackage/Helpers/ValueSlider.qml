import QtQuick
import Lumivane.Controls
import Lumivane.Style

// A titled slider of whole steps that reports where it was let go (or each step of a drag, with
// `reportsWhileMoving`) and otherwise follows `value`.
Column {
    id: root

    property string title
    property alias from: slider.from
    property alias to: slider.to
    property int value: 0
    property bool showValue: true
    // The text right of the slider (by default the value the handle stands at); empty for none.
    property string valueText: root.showValue ? String(Math.round(slider.value)) : ""
    property bool reportsWhileMoving: false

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

    // The value stands right of the track, where the handle never covers it.
    Item {
        width: root.width
        height: 20

        LvSlider {
            id: slider

            objectName: "slider"
            width: parent.width - (valueLabel.visible ? valueLabel.width + 8 : 0)
            height: parent.height
            stepSize: 1
            value: root.value
            // A drag writes once, where it is let go; keys write at once.
            onMoved: {
                if (!slider.pressed || root.reportsWhileMoving)
                    root.report()
            }
            onPressedChanged: {
                if (!slider.pressed)
                    root.report()
            }
        }

        // As wide as the widest value, so that the track keeps its length as the value changes.
        TextMetrics {
            id: widest

            font: valueLabel.font
            readonly property string low: String(Math.round(slider.from))
            readonly property string high: String(Math.round(slider.to))

            text: widest.high.length >= widest.low.length ? widest.high : widest.low
        }

        Text {
            id: valueLabel

            objectName: "valueText"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.ceil(Math.max(valueLabel.implicitWidth, widest.advanceWidth))
            visible: root.valueText !== ""
            horizontalAlignment: Text.AlignRight
            text: root.valueText
            font.pixelSize: 10
            color: LvStyle.sliderTextColor
        }
    }
}
