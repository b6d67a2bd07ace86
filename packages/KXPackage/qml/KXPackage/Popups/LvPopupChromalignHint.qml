import QtQuick
import Lumivane.Controls
import Lumivane.Style

// Why the ICC profile of a monitor does not follow its colour mode while the calibration program
// runs, and how to use the profile it made.
LvWindow {
    id: root

    // The monitor whose ICC section opened the hint.
    property var monitor: null

    component Paragraph: Column {
        property alias title: heading.text
        property alias text: body.text

        width: 320
        spacing: 4

        Text {
            id: heading

            width: parent.width
            font.pixelSize: 12
            font.bold: true
            color: LvStyle.plainTextColor
            wrapMode: Text.WordWrap
        }

        Text {
            id: body

            width: parent.width
            font.pixelSize: 12
            color: LvStyle.plainTextColor
            wrapMode: Text.WordWrap
        }
    }

    showCloseButton: true

    contentComp: Column {
        padding: 24
        spacing: 16

        Text {
            objectName: "hintTitle"
            width: 320
            text: qsTr("ICC profile sync is controlled by the calibration program")
            font.pixelSize: 14
            font.bold: true
            color: LvStyle.plainTextColor
            wrapMode: Text.WordWrap
        }

        Paragraph {
            title: qsTr("While the calibration program runs")
            text: qsTr("The calibration program manages the ICC profile of this monitor while it runs, so the profile no longer follows the color mode.")
        }

        Paragraph {
            title: qsTr("After calibration")
            text: qsTr("To use the profile the calibration program created, assign it to this monitor in your system's color settings once the program has been closed.")
        }
    }
}
