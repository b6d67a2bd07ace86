import QtQuick
import Lumivane.Controls
import Lumivane.Style
import KXPackage

// A titled slider of whole steps that reports where it was let go (or each step of a drag, with
// `reportsWhileMoving`) and otherwise follows `value`.
Column {
    id: root

    property string title
    property alias from: slider.from
    property alias to: slider.to
    property int value: 0
    // The value the handle stands at, right of the track.
    property bool showValue: true
    property bool reportsWhileMoving: false

    signal moved(int value)

    // Back to the held value, after a move that was refused.
    function reset() {
        slider.value = Qt.binding(() => root.value)
    }

    // Called at the change signal of what `value` shows, which comes also when the value stayed
    // because the monitor refused the write: the handle goes back to `value`, unless it is
    // being dragged.
    function follow() {
        if (!slider.pressed)
            root.reset()
    }

    // Every position is handed on, also the held value: a move back to it while the write of
    // another is on its way must reach the setter, which knows what is queued.
    function report() {
        const whole = Math.round(slider.value)
        root.moved(whole)
        if (whole === root.value)
            root.reset()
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

        SliderValue {
            id: valueLabel

            objectName: "valueText"
            anchors.right: parent.right
            height: parent.height
            visible: root.showValue
            slider: slider
        }
    }
}
