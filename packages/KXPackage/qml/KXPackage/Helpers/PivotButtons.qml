import QtQuick
import Lumivane.Controls
import Lumivane.Style

// The four rotations of a monitor's desktop; a click turns it. The lit button is the angle the
// desktop has: a turn the desktop refused leaves it where it was and says so below.
Column {
    id: root

    property var autoPivot
    property color themeColor
    // The angle the desktop last refused; -1 when the last turn went through.
    property int refusedPivot: -1

    spacing: 6

    Connections {
        target: root.autoPivot
        ignoreUnknownSignals: true

        function onCurrentPivotFailed(degrees: int) {
            root.refusedPivot = degrees
        }

        function onCurrentPivotChanged() {
            if (root.autoPivot && root.autoPivot.currentPivot === root.refusedPivot)
                root.refusedPivot = -1
        }
    }

    Row {
        id: buttonRow

        spacing: 6

        Repeater {
            model: [0, 90, 180, 270]

            LvTextButton {
                id: pivotButton

                required property int modelData

                objectName: "pivot" + pivotButton.modelData
                width: 60
                // Four to a row: the button's wide default padding would cut "180°" short.
                horizontalPadding: 4
                themeColor: root.themeColor
                height: 24
                text: qsTr("%1°").arg(pivotButton.modelData)
                style: root.autoPivot && root.autoPivot.currentPivot === pivotButton.modelData
                       ? LvTextButton.ButtonStyleHighlight : LvTextButton.ButtonStyleTransparent
                onClicked: {
                    if (!root.autoPivot)
                        return
                    root.refusedPivot = -1
                    root.autoPivot.currentPivot = pivotButton.modelData
                }
            }
        }
    }

    Text {
        objectName: "pivotFailedText"
        width: buttonRow.width
        visible: root.refusedPivot >= 0
        text: qsTr("The desktop could not be rotated to %1°.").arg(root.refusedPivot)
        font.pixelSize: 10
        wrapMode: Text.WordWrap
        color: LvStyle.plainTextColor
    }
}
