pragma Singleton
import QtQuick
import QtQuick.Window
import Lumivane
import Lumivane.Controls

// The settings window: Preference, Advanced, the desk-control accessory's page and About.
Window {
    id: root

    // A QML enumeration takes no negative value: PageNone is the one after the pages, and any
    // negative page (-1 in callers' hands) means the same.
    enum Page {
        PagePreference = 0,
        PageAdvanced = 1,
        PageControlSetting = 2,
        PageAbout = 3,
        PageNone = 4
    }

    property Window mainWindow: null
    property var gdprContext: null
    property int currentPage: LvSettings.PagePreference
    property bool userMoved: false
    // The page is loaded from the open on, before the window shows, so that the window is laid
    // out and placed with its size; dropped once it has hidden.
    property bool pageWanted: false
    readonly property var monitors: Array.from(LvContext.monitorList) // qmllint disable type
    readonly property bool advancedAvailable: root.monitors.some(m => m && m.isModelSupported)
    // No monitor's modules offer a desk-control accessory here.
    readonly property bool controlSettingAvailable: false
    readonly property var currentPageItem: pageLoader.item
    readonly property int contentWidth: 715
    readonly property real availableHeight: {
        const area = LvContext.availableSize(root.screen ? root.screen.virtualX : 0,
                                             root.screen ? root.screen.virtualY : 0)
        return area.height > 0 ? area.height : (root.screen ? root.screen.height : 720)
    }

    function pageAvailable(page: int): bool {
        return page === LvSettings.PagePreference || page === LvSettings.PageAbout
            || (page === LvSettings.PageAdvanced && root.advancedAvailable)
            || (page === LvSettings.PageControlSetting && root.controlSettingAvailable)
    }

    // Asks the current page whether it may be left.
    function cleanCurrentPage(): bool {
        const page = root.currentPageItem
        if (page && typeof page.onAboutToLeavePage === "function")
            return page.onAboutToLeavePage() !== false
        return true
    }

    function isNone(page: var): bool {
        return page === undefined || page === null || page < 0 || page === LvSettings.PageNone
    }

    function switchPage(page: int): bool {
        if (root.isNone(page) || page === root.currentPage)
            return true
        if (!root.cleanCurrentPage())
            return false
        root.currentPage = root.pageAvailable(page) ? page : LvSettings.PagePreference
        return true
    }

    function openSettings(page: var): bool {
        if (!root.isNone(page) && !root.switchPage(page))
            return false
        if (!root.visible) {
            // Laid out and placed while hidden: it shows once, with its size, where it stays.
            root.pageWanted = true
            LvWindowHelper.layOut(root)
            if (!root.userMoved)
                root.centre()
            root.show()
        }
        root.raise()
        root.requestActivate()
        return true
    }

    function openSection(page: int, section: int) {
        if (!root.openSettings(page))
            return
        const item = root.currentPageItem
        if (item && typeof item.scrollTo === "function")
            item.scrollTo(section)
    }

    // Centred on the screen with the size the open page gives it, inside the work area.
    function centre() {
        const screen = root.mainWindow && root.mainWindow.screen ? root.mainWindow.screen : root.screen
        if (!screen)
            return
        let x = screen.virtualX + (screen.width - root.width) / 2 // qmllint disable
        let y = screen.virtualY + (screen.height - root.height) / 2 // qmllint disable
        const area = LvContext.availableGeometry(screen.virtualX, screen.virtualY) // qmllint disable
        if (area.width > 0 && area.height > 0) {
            x = Math.max(area.x, Math.min(x, area.x + area.width - root.width))
            y = Math.max(area.y, Math.min(y, area.y + area.height - root.height))
        }
        root.x = Math.round(x)
        root.y = Math.round(y)
    }

    // The screen's geometry changed: closed at once and opened again a moment later.
    function reopenAfterScreenChange() {
        if (!root.visible)
            return
        LvContext.post(root, () => root.close())
        LvContext.postLater(root, 500, () => root.openSettings(LvSettings.PageNone))
    }

    title: qsTr("Settings")
    visible: false
    color: "transparent"
    flags: LvContext.windowFlags | Qt.FramelessWindowHint // qmllint disable
    width: root.contentWidth
    height: Math.min(column.implicitHeight, root.availableHeight)

    onClosing: close => {
        if (!root.cleanCurrentPage())
            close.accepted = false
    }
    onScreenChanged: root.userMoved = false
    // The current state, not the notice's: Qt 6.4 delivers it a turn late, when the window may
    // have been opened again.
    onVisibleChanged: {
        if (!root.visible)
            root.pageWanted = false
    }
    // A page that grows or shrinks while shown.
    onHeightChanged: {
        if (root.visible && !root.userMoved)
            root.centre()
    }
    onAdvancedAvailableChanged: {
        if (!root.pageAvailable(root.currentPage))
            root.currentPage = LvSettings.PagePreference
    }

    // Escape closes the window, as the desktop's settings windows do; an open list takes it
    // first. A scope, so that it keeps the keys when a focused item of a page goes.
    FocusScope {
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: root.close()

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "#ffffff"
            border.color: "#1a000000"

            Column {
                id: column

                width: parent.width

                LvTitleBar {
                    id: titleBar

                    width: parent.width
                    title: root.title
                    onCloseWindowRequested: root.close()
                    onIsMovingChanged: {
                        if (!isMoving)
                            root.userMoved = true
                    }
                }

                Row {
                    id: tabs

                    objectName: "settingsTabs"
                    leftPadding: 20
                    spacing: 4

                    Repeater {
                        model: [
                            { "page": LvSettings.PagePreference, "text": qsTr("Preference") },
                            { "page": LvSettings.PageAdvanced, "text": qsTr("Advanced") },
                            { "page": LvSettings.PageControlSetting, "text": qsTr("Control Setting") },
                            { "page": LvSettings.PageAbout, "text": qsTr("About") }
                        ]

                        delegate: LvTabButton {
                            id: tab

                            required property var modelData

                            objectName: "tab"
                            visible: root.pageAvailable(tab.modelData.page)
                            width: visible ? 140 : 0
                            height: 36
                            text: tab.modelData.text
                            isCurrentItem: root.currentPage === tab.modelData.page
                            onClicked: root.switchPage(tab.modelData.page)
                        }
                    }
                }

                // The pages' headings stand clear of the tabs.
                Item {
                    id: tabGap

                    width: 1
                    height: 16
                }

                Loader {
                    id: pageLoader

                    x: 20
                    width: root.contentWidth - 40
                    height: Math.min(pageLoader.implicitHeight, root.availableHeight - titleBar.height - tabs.height - tabGap.height - 40)
                    active: root.visible || root.pageWanted
                    sourceComponent: root.currentPage === LvSettings.PageAdvanced ? advancedPage
                                   : root.currentPage === LvSettings.PageAbout ? aboutPage
                                   : preferencePage
                }

                Item {
                    width: 1
                    height: 20
                }
            }
        }
    }

    Component {
        id: preferencePage

        PreferencePage {}
    }

    Component {
        id: advancedPage

        AdvancedPage {}
    }

    Component {
        id: aboutPage

        AboutPage {}
    }
}
