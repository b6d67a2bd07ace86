import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// The whole number a slider's handle stands at, meant to stand right of its track, where the
// handle never covers it. As wide as the slider's widest value, so that the track keeps its
// length while the value changes.
Text {
    id: root

    required property T.Slider slider

    width: Math.ceil(Math.max(root.implicitWidth, widest.advanceWidth))
    horizontalAlignment: Text.AlignRight
    verticalAlignment: Text.AlignVCenter
    text: String(Math.round(root.slider.value))
    font.pixelSize: 10
    color: root.slider.enabled ? LvStyle.sliderTextColor : LvStyle.disabledTextColor

    TextMetrics {
        id: widest

        readonly property string low: String(Math.round(root.slider.from))
        readonly property string high: String(Math.round(root.slider.to))

        font: root.font
        text: widest.high.length >= widest.low.length ? widest.high : widest.low
    }
}
