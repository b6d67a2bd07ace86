import QtQuick
import Lumivane.Controls
import Lumivane.Style

// Adds a period to a flow, or edits one (timePeriod set): its start and end time and the days it
// repeats on. A period that ends where it starts is refused.
LvWindow {
    id: root

    // An LvFlowInfo and one of its periods, or null for a new period.
    property var flow: null
    property var timePeriod: null
    property int startHour: 0
    property int startMinute: 0
    property int endHour: 0
    property int endMinute: 0
    // Day (Sunday 0) to true for the days chosen.
    property var repeatDays: ({})
    readonly property bool doneEnabled: root.startHour !== root.endHour
                                        || root.startMinute !== root.endMinute

    function load() {
        const period = root.timePeriod
        const start = period ? period.startTime : null
        const end = period ? period.endTime : null
        root.startHour = start ? start.getHours() : 0
        root.startMinute = start ? start.getMinutes() : 0
        root.endHour = end ? end.getHours() : 0
        root.endMinute = end ? end.getMinutes() : 0
        const days = {}
        const stored = period ? Array.from(period.repeatDays) : []
        for (let day = 0; day < 7; ++day)
            days[day] = !!stored[day]
        root.repeatDays = days
    }

    // Today at the time of day.
    function timeOfToday(hour: int, minute: int): date {
        const time = new Date()
        time.setHours(hour, minute, 0, 0)
        return time
    }

    function done() {
        if (!root.flow || !root.doneEnabled)
            return
        const start = root.timeOfToday(root.startHour, root.startMinute)
        const end = root.timeOfToday(root.endHour, root.endMinute)
        const days = []
        for (let day = 0; day < 7; ++day)
            days.push(root.repeatDays[day] === true)
        if (root.timePeriod)
            root.flow.replaceFlowTimePeriodList(root.timePeriod, start, end, days)
        else
            root.flow.appendFlowTimePeriodList(start, end, days)
        root.closeWindow()
    }

    onOpening: root.load()

    title: qsTr("Schedule")
    contentComp: Column {
        width: 320
        padding: 16
        spacing: 12

        Text {
            width: 288
            text: root.title
            font.pixelSize: 16
            font.bold: true
            color: LvStyle.popupLabelTextColor
        }

        Row {
            spacing: 12

            Text {
                width: 40
                height: 30
                text: qsTr("From")
                font.pixelSize: 13
                color: LvStyle.popupLabelTextColor
                verticalAlignment: Text.AlignVCenter
            }

            LvTimeButton {
                objectName: "fromTime"
                hour: root.startHour
                minute: root.startMinute
                themeColor: LvStyle.settingThemeColor
                onHourEdited: hour => root.startHour = hour
                onMinuteEdited: minute => root.startMinute = minute
            }

            Text {
                width: 24
                height: 30
                text: qsTr("To")
                font.pixelSize: 13
                color: LvStyle.popupLabelTextColor
                verticalAlignment: Text.AlignVCenter
            }

            LvTimeButton {
                objectName: "toTime"
                hour: root.endHour
                minute: root.endMinute
                themeColor: LvStyle.settingThemeColor
                onHourEdited: hour => root.endHour = hour
                onMinuteEdited: minute => root.endMinute = minute
            }
        }

        Text {
            text: qsTr("Repeat")
            font.pixelSize: 13
            color: LvStyle.popupLabelTextColor
        }

        LvDayOfWeekRow {
            id: dayRow

            objectName: "repeatDays"
            repeatDays: root.repeatDays
            themeColor: LvStyle.settingThemeColor
            buttonSize: Qt.size(40, 30)
            onDaysEdited: root.repeatDays = dayRow.repeatDays
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 8

            LvTextButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: root.closeWindow()
            }

            LvTextButton {
                objectName: "doneButton"
                style: LvTextButton.ButtonStyleHighlight
                text: qsTr("Done")
                enabled: root.doneEnabled
                onClicked: root.done()
            }
        }
    }
}
