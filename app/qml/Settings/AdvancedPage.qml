import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style

// The sections the selected monitor's package offers, in the page's own order.
Item {
    id: root

    enum Section {
        SectionAppMode = 0,
        SectionFocus = 1,
        SectionOsdSetting = 2,
        SectionFlow = 3
    }

    readonly property var monitors: Array.from(LvContext.monitorList).filter( // qmllint disable type
        monitor => monitor && monitor.isModelSupported)
    property LvMonitorModel monitor: root.monitors.indexOf(LvContext.currentMonitorModel) >= 0
                                     ? LvContext.currentMonitorModel
                                     : (root.monitors.length > 0 ? root.monitors[0] : null)
    property var sections: []

    // A number outside the enumeration goes first; equal ones put the later file first.
    function rank(section: int): int {
        switch (section) {
        case AdvancedPage.SectionFlow:
            return 1
        case AdvancedPage.SectionFocus:
            return 2
        case AdvancedPage.SectionAppMode:
            return 3
        case AdvancedPage.SectionOsdSetting:
            return 4
        default:
            return 0
        }
    }

    function rebuild() {
        for (const old of root.sections)
            old.destroy()
        const made = []
        if (root.monitor) {
            const files = LvContext.advancedSettingSection(root.monitor)
            for (const file of files) {
                // The folder may hold its qmldir too.
                if (!file.endsWith(".qml"))
                    continue
                const component = Qt.createComponent(file)
                if (component.status !== Component.Ready) {
                    console.warn("[Settings] advanced section not loaded:", component.errorString())
                    continue
                }
                const section = component.createObject(sectionColumn, {
                    "monitor": root.monitor,
                    "width": Qt.binding(() => sectionColumn.width)
                })
                if (section)
                    made.push(section)
            }
        }
        const ordered = made.slice().reverse()
        ordered.sort((a, b) => root.rank(a.section) - root.rank(b.section))
        for (let i = 0; i < ordered.length; ++i)
            ordered[i].parent = null
        for (let i = 0; i < ordered.length; ++i)
            ordered[i].parent = sectionColumn
        root.sections = ordered
    }

    function scrollTo(section: int) {
        for (const item of root.sections) {
            if (item.section === section) {
                scroll.contentItem.contentY = Math.max(0, item.y)
                return
            }
        }
    }

    onMonitorChanged: root.rebuild()
    Component.onCompleted: root.rebuild()

    implicitHeight: 520

    Row {
        id: selector

        spacing: 12

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Select a monitor")
            font.pixelSize: 13
            color: LvStyle.settingPlainTextColor
        }
        LvComboBox {
            objectName: "advancedMonitorBox"
            width: 260
            height: 30
            model: root.monitors
            textRole: "nickName"
            currentIndex: root.monitors.indexOf(root.monitor)
            onActivated: index => root.monitor = root.monitors[index]
        }
    }

    LvScrollView {
        id: scroll

        anchors.top: selector.bottom
        anchors.topMargin: 16
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: availableWidth

        Column {
            id: sectionColumn

            objectName: "sectionColumn"
            width: scroll.availableWidth
            spacing: 24
        }
    }
}
