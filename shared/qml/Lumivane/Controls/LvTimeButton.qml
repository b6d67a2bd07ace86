import QtQuick
import Lumivane.Style

// Hour and minute fields with arrows. The control only reports edits (hourEdited, minuteEdited);
// the owner sets hour and minute.
Rectangle {
    id: root

    enum Status {
        StatusHour,
        StatusMinute
    }

    property int hourMaxLimit: 23
    property int hourMinLimit: 0
    property int hour: 0
    property int minute: 0
    property int selecttime: LvTimeButton.StatusHour
    property bool highlightHour: false
    property color themeColor: LvStyle.mainThemeColor
    property color backgroundColor: "#ffffff"
    readonly property bool buttonActive: upArea.pressed || downArea.pressed

    signal hourEdited(int hour)
    signal minuteEdited(int minute)

    function twoDigits(value: int): string {
        return value < 10 ? "0" + value : String(value)
    }

    function step(up: bool) {
        if (root.selecttime === LvTimeButton.StatusMinute) {
            root.minuteEdited(up ? (root.minute + 1) % 60 : (root.minute + 59) % 60)
            return
        }
        if (up)
            root.hourEdited(root.hour < root.hourMinLimit ? root.hourMinLimit
                                                          : Math.min(root.hour + 1, root.hourMaxLimit))
        else
            root.hourEdited(Math.max(root.hour - 1, root.hourMinLimit))
    }

    function typedHour(text: string) {
        const value = parseInt(text, 10)
        root.hourEdited(Math.max(0, Math.min(23, isNaN(value) ? 0 : value)))
        // Shows the two-digit form again, also when the value stayed.
        root.hourChanged()
    }

    function typedMinute(text: string) {
        const value = parseInt(text, 10)
        root.minuteEdited(Math.max(0, Math.min(59, isNaN(value) ? 0 : value)))
        root.minuteChanged()
    }

    implicitWidth: 96
    implicitHeight: 30
    radius: 6
    color: root.backgroundColor
    border.width: 1
    border.color: "#1a000000"

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter

        TextInput {
            id: hourField

            width: 22
            text: root.twoDigits(root.hour)
            font.pixelSize: 13
            color: root.highlightHour ? "#fc5555" : LvStyle.plainTextColor
            selectByMouse: true
            validator: IntValidator {
                bottom: root.hourMinLimit
                top: root.hourMaxLimit
            }
            onActiveFocusChanged: {
                if (activeFocus)
                    root.selecttime = LvTimeButton.StatusHour
            }
            onEditingFinished: root.typedHour(hourField.text)
        }

        Text {
            text: ":"
            font.pixelSize: 13
            color: LvStyle.plainTextColor
        }

        TextInput {
            id: minuteField

            width: 22
            text: root.twoDigits(root.minute)
            font.pixelSize: 13
            color: LvStyle.plainTextColor
            selectByMouse: true
            validator: IntValidator {
                bottom: 0
                top: 59
            }
            onActiveFocusChanged: {
                if (activeFocus)
                    root.selecttime = LvTimeButton.StatusMinute
            }
            onEditingFinished: root.typedMinute(minuteField.text)
        }
    }

    // Holding an arrow repeats its step after a second, then ten times a second; the release
    // adds one more step.
    Timer {
        id: repeatTimer

        property bool up: true

        objectName: "repeatTimer"
        interval: 1000
        repeat: true
        onTriggered: {
            repeatTimer.interval = 100
            root.step(repeatTimer.up)
        }
    }

    function arrowPressed(up: bool) {
        repeatTimer.up = up
        repeatTimer.interval = 1000
        repeatTimer.restart()
    }

    function arrowReleased(up: bool) {
        repeatTimer.stop()
        root.step(up)
        if (root.selecttime === LvTimeButton.StatusMinute)
            minuteField.forceActiveFocus()
        else
            hourField.forceActiveFocus()
    }

    Column {
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter

        Image {
            objectName: "upArrow"
            width: 14
            height: 12
            sourceSize.width: 14
            sourceSize.height: 12
            source: "qrc:/images/shared/TimeButton_arrow_up_"
                    + (upArea.pressed ? "pressed" : upArea.containsMouse ? "hover" : "normal") + ".svg"

            MouseArea {
                id: upArea

                anchors.fill: parent
                hoverEnabled: true
                onPressed: root.arrowPressed(true)
                onReleased: root.arrowReleased(true)
            }
        }

        Image {
            objectName: "downArrow"
            width: 14
            height: 12
            sourceSize.width: 14
            sourceSize.height: 12
            source: "qrc:/images/shared/TimeButton_arrow_down_"
                    + (downArea.pressed ? "pressed" : downArea.containsMouse ? "hover" : "normal") + ".svg"

            MouseArea {
                id: downArea

                anchors.fill: parent
                hoverEnabled: true
                onPressed: root.arrowPressed(false)
                onReleased: root.arrowReleased(false)
            }
        }
    }
}
