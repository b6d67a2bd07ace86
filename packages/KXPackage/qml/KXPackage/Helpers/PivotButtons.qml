import QtQuick
import Lumivane.Controls

// The four rotations of a monitor's desktop; a click turns it.
Row {
    id: root

    property var autoPivot
    property color themeColor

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
                if (root.autoPivot)
                    root.autoPivot.currentPivot = pivotButton.modelData
            }
        }
    }
}
