import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Popups
import Lumivane.Settings
import Lumivane.Style
import Lumivane.Tools

// The monitor's flows in the settings window: on or off, the notice, and per flow its name, its
// periods and its actions.
AdvancedSection {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var flow: root.kxMonitor && root.kxMonitor.flow ? root.kxMonitor.flow : null
    // Bumped when the monitor's flow actions change, which the registry does not notify by
    // property.
    property int actionsRevision: 0

    function twoDigits(value: int): string {
        return value < 10 ? "0" + value : String(value)
    }

    function timeText(time: var): string {
        return time ? root.twoDigits(time.getHours()) + ":" + root.twoDigits(time.getMinutes())
                    : "--:--"
    }

    // "09:00-17:00 / Mon": the days after the times, none when no day is set.
    function scheduleText(startTime: var, endTime: var, repeatDays: var): string {
        const names = [qsTr("Sun"), qsTr("Mon"), qsTr("Tue"), qsTr("Wed"), qsTr("Thu"),
                       qsTr("Fri"), qsTr("Sat")]
        const days = repeatDays ? Array.from(repeatDays) : []
        const set = []
        for (let day = 0; day < 7; ++day) {
            if (days[day])
                set.push(day)
        }
        const times = root.timeText(startTime) + "-" + root.timeText(endTime)
        if (set.length === 0)
            return times
        let repeat
        if (set.length === 7)
            repeat = qsTr("Every day")
        else if (set.length === 2 && set[0] === 0 && set[1] === 6)
            repeat = qsTr("Weekends")
        else
            repeat = set.map(day => names[day]).join(", ")
        return times + " / " + repeat
    }

    // The flow's actions by title.
    function actionsOf(flowId: string, revision: int): var {
        if (!root.monitor || revision < 0)
            return []
        return Array.from(root.monitor.flowActions(flowId)).sort((a, b) => a.title - b.title)
    }

    function canAddAction(flowId: string, revision: int): bool {
        if (!root.flow)
            return false
        const held = root.actionsOf(flowId, revision).map(action => action.title)
        return Array.from(root.flow.actions).some(title => held.indexOf(title) < 0)
    }

    // The applications an open-application action opens, by name.
    function applicationsText(action: var): string {
        const paths = action ? action.actionProperty("activateAppPathList") : null
        if (!paths)
            return ""
        return Array.from(paths).map(path => {
            const name = LvContext.appUrlDisplayName("file://" + path) // qmllint disable type
            return name !== "" ? name : String(path).split("/").pop()
        }).join(", ")
    }

    title: qsTr("FloW")
    // The linter takes the name for a positioner's attached property.
    section: AdvancedPage.SectionFlow // qmllint disable
    requirements: [root.flow !== null && root.flow.flowEnabled]

    Connections {
        target: root.monitor

        function onFlowActionRegistered() {
            ++root.actionsRevision
        }

        function onFlowActionUnregistered() {
            ++root.actionsRevision
        }

        function onFlowActionCleared() {
            ++root.actionsRevision
        }
    }

    component LinkText: Text {
        id: link

        signal activated()

        font.pixelSize: 12
        font.underline: true
        color: LvStyle.settingLinkTextColor

        TapHandler {
            onTapped: link.activated()
        }
    }

    sourceComponent: Column {
        spacing: 12

        LvSwitch {
            objectName: "flowSwitch"
            themeColor: LvStyle.settingThemeColor
            checked: root.flow ? root.flow.state : false
            onToggled: root.flow.state = checked
        }

        LvCheckBox {
            objectName: "notifyCheck"
            text: qsTr("Notify me once FloW is activated.")
            themeColor: LvStyle.settingThemeColor
            checked: root.flow ? root.flow.notify : false
            onToggled: root.flow.notify = checked
        }

        Repeater {
            model: root.flow ? root.flow.modeList : []

            Rectangle {
                id: block

                required property var modelData
                required property int index
                readonly property var flowInfo: block.modelData
                readonly property string flowId: block.flowInfo ? block.flowInfo.id : ""

                objectName: "flowBlock_" + block.index
                width: root.width
                height: blockColumn.implicitHeight + 24
                radius: 8
                color: "#f2f2f2"

                Column {
                    id: blockColumn

                    x: 12
                    y: 12
                    width: block.width - 24
                    spacing: 6

                    Row {
                        spacing: 12

                        Text {
                            objectName: "flowName"
                            text: block.flowInfo ? block.flowInfo.name : ""
                            font.pixelSize: 14
                            font.bold: true
                            color: LvStyle.settingTitleTextColor
                        }

                        LinkText {
                            objectName: "renameFlow"
                            text: qsTr("Rename")
                            onActivated: LvPopupController.openFlowRename(root.monitor, block.flowId,
                                                                          block.flowInfo.name)
                        }

                        LinkText {
                            objectName: "removeFlow"
                            visible: root.flow !== null && root.flow.modeList.length > 1
                            text: qsTr("Remove")
                            onActivated: root.flow.removeFlow(block.flowId)
                        }
                    }

                    Text {
                        text: qsTr("Schedule")
                        font.pixelSize: 12
                        color: LvStyle.settingSubTitleTextColor
                    }

                    Repeater {
                        model: block.flowInfo ? block.flowInfo.flowTimePeriodList : []

                        Row {
                            id: periodRow

                            required property var modelData
                            required property int index

                            spacing: 12

                            LinkText {
                                objectName: "scheduleText"
                                text: root.scheduleText(periodRow.modelData.startTime,
                                                        periodRow.modelData.endTime,
                                                        periodRow.modelData.repeatDays)
                                font.underline: false
                                color: LvStyle.settingPlainTextColor
                                onActivated: LvPopupController.openFlowSchedulePopup(
                                                 block.flowInfo, periodRow.modelData)
                            }

                            LinkText {
                                objectName: "removeSchedule"
                                text: qsTr("Remove")
                                onActivated: block.flowInfo.removeFlowTimePeriodList(periodRow.index)
                            }
                        }
                    }

                    LinkText {
                        objectName: "addScheduleButton"
                        text: qsTr("Add schedule")
                        onActivated: LvPopupController.openFlowSchedulePopup(block.flowInfo, null)
                    }

                    Text {
                        text: qsTr("Actions")
                        font.pixelSize: 12
                        color: LvStyle.settingSubTitleTextColor
                    }

                    Repeater {
                        model: root.actionsOf(block.flowId, root.actionsRevision)

                        Row {
                            id: actionRow

                            required property var modelData

                            spacing: 12

                            LinkText {
                                objectName: "actionName_" + actionRow.modelData.title
                                text: ActionString.actionName(actionRow.modelData.title,
                                                              root.kxMonitor)
                                font.underline: false
                                color: LvStyle.settingPlainTextColor
                                onActivated: LvPopupController.openFlowAction(
                                                 root.monitor, block.flowId, actionRow.modelData.title)
                            }

                            Text {
                                objectName: "openApplications"
                                visible: actionRow.modelData.title === LvFlowAction.Flow
                                text: qsTr("Open") + " " + root.applicationsText(actionRow.modelData)
                                font.pixelSize: 12
                                color: LvStyle.settingDescriptionTextColor
                            }

                            LinkText {
                                objectName: "removeAction"
                                text: qsTr("Remove")
                                onActivated: actionRow.modelData.module.unregisterFlowAction(block.flowId)
                            }
                        }
                    }

                    LinkText {
                        objectName: "addActionButton"
                        visible: root.canAddAction(block.flowId, root.actionsRevision)
                        text: qsTr("Add an Action")
                        onActivated: LvPopupController.openFlowActionSelection(root.monitor,
                                                                               block.flowId)
                    }
                }
            }
        }

        LvTextButton {
            objectName: "addFlowButton"
            text: qsTr("Add FloW")
            themeColor: LvStyle.settingThemeColor
            onClicked: LvPopupController.openFlowAddName(root.monitor)
        }
    }
}
