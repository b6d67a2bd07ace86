import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// The days of a week in the locale's order, each a toggle. Days are the locale's numbers
// (Sunday 0) in repeatDays, Qt's numbers (Sunday 7) in selectedDays and weekDays.
T.AbstractDayOfWeekRow {
    id: root

    property var repeatDays: ({})
    property color themeColor: LvStyle.mainThemeColor
    property size buttonSize: Qt.size(30, 30)
    property real buttonBackgroundRadius: 6
    property color buttonBackgroundColor: "#ffffff"
    readonly property var selectedDays: {
        const days = []
        for (let day = 0; day < 7; ++day) {
            if (root.repeatDays[day])
                days.push(root.qtDay(day))
        }
        return days.sort((a, b) => a - b)
    }
    readonly property var weekDays: {
        const days = []
        const first = root.locale.firstDayOfWeek % 7
        for (let i = 0; i < 7; ++i)
            days.push(root.qtDay((first + i) % 7))
        return days
    }

    signal daysEdited()

    function qtDay(localeDay: int): int {
        return localeDay === 0 ? 7 : localeDay
    }

    function toggle(localeDay: int) {
        const days = Object.assign({}, root.repeatDays)
        days[localeDay] = !days[localeDay]
        root.repeatDays = days
        root.daysEdited()
    }

    spacing: 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    contentItem: Row {
        spacing: root.spacing

        Repeater {
            model: root.source
            delegate: root.delegate
        }
    }

    delegate: T.AbstractButton {
        id: dayButton

        required property int day
        required property int index

        readonly property bool dayChecked: root.repeatDays[dayButton.day] === true
        readonly property var names: [qsTr("Sun"), qsTr("Mon"), qsTr("Tue"), qsTr("Wed"),
                                      qsTr("Thu"), qsTr("Fri"), qsTr("Sat")]

        implicitWidth: root.buttonSize.width
        implicitHeight: root.buttonSize.height
        hoverEnabled: true
        onClicked: root.toggle(dayButton.day)

        contentItem: Text {
            text: dayButton.names[dayButton.day]
            font.pixelSize: 11
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: dayButton.dayChecked || dayButton.hovered ? "#ffffff" : LvStyle.plainTextColor
        }

        // Rounded only on the row's outer corners.
        background: Rectangle {
            readonly property bool first: dayButton.index === 0
            readonly property bool last: dayButton.index === 6

            radius: root.buttonBackgroundRadius
            color: dayButton.dayChecked
                   ? (dayButton.hovered ? LvColor.darker(root.themeColor)
                      : dayButton.pressed ? LvColor.lighter(LvColor.darker(root.themeColor))
                      : root.themeColor)
                   : (dayButton.hovered ? root.themeColor
                      : dayButton.pressed ? LvColor.lighter(root.themeColor)
                      : root.buttonBackgroundColor)

            Rectangle {
                visible: !parent.first
                width: parent.radius
                height: parent.height
                color: parent.color
            }

            Rectangle {
                visible: !parent.last
                x: parent.width - width
                width: parent.radius
                height: parent.height
                color: parent.color
            }
        }
    }
}
