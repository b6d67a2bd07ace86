import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// A tip to the left of its parent, with an arrow pointing at it.
T.ToolTip {
    id: root

    x: -width
    y: parent ? (parent.height - height) / 2 : 0
    width: 161
    implicitHeight: Math.max(35, implicitContentHeight + topPadding + bottomPadding)
    padding: 8
    rightPadding: 8 + 9
    font.pixelSize: 13

    contentItem: Text {
        text: root.text
        font: root.font
        color: LvStyle.descriptionTextColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
    }

    background: Item {
        Rectangle {
            width: parent.width - 9
            height: parent.height
            radius: height / 10
            color: "#ccffffff"
        }

        Canvas {
            x: parent.width - 9
            y: (parent.height - 26) / 2
            width: 9
            height: 26
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.fillStyle = "#ccffffff"
                ctx.beginPath()
                ctx.moveTo(0, 0)
                ctx.lineTo(9, 13)
                ctx.lineTo(0, 26)
                ctx.closePath()
                ctx.fill()
            }
        }
    }
}
