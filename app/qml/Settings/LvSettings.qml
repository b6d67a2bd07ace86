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
    // The height it opens with where the screen has room: the pages scroll inside it.
    readonly property int fullHeight: 900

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
            // Placed and laid out while hidden: it shows once, with its size, where it stays
            // until it closes; the tabs change only what it shows.
            root.pageWanted = true
            root.place()
            LvWindowHelper.layOut(root)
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

    // As high as the work area of its screen allows, and centred there until the user moves it;
    // one move of the window system.
    function place() {
        const screen = root.mainWindow && root.mainWindow.screen ? root.mainWindow.screen : root.screen
        if (!screen)
            return
        const area = LvContext.availableGeometry(screen.virtualX, screen.virtualY) // qmllint disable
        const fits = area.width > 0 && area.height > 0
        const w = root.contentWidth
        const h = Math.min(root.fullHeight, fits ? area.height : screen.height)
        let x = root.x
        let y = root.y
        if (!root.userMoved) {
            x = screen.virtualX + (screen.width - w) / 2 // qmllint disable
            y = screen.virtualY + (screen.height - h) / 2 // qmllint disable
            if (fits) {
                x = Math.max(area.x, Math.min(x, area.x + area.width - w))
                y = Math.max(area.y, Math.min(y, area.y + area.height - h))
            }
        }
        LvWindowHelper.setFixedGeometry(root, Qt.rect(Math.round(x), Math.round(y), w, h))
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
    // Place and size come from place(), when the window opens.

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
            // Without a compositing manager transparent corners would show black.
            radius: LvContext.compositing ? 10 : 0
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
                    // The rest of the window, whatever the page: a taller page scrolls.
                    height: Math.max(0, root.height - titleBar.height - tabs.height - tabGap.height - bottomGap.height)
                    active: root.visible || root.pageWanted
                    sourceComponent: root.currentPage === LvSettings.PageAdvanced ? advancedPage
                                   : root.currentPage === LvSettings.PageAbout ? aboutPage
                                   : preferencePage
                }

                Item {
                    id: bottomGap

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
