import QtQuick
import QtQuick.Templates as T
import QtQuick.Window
import Lumivane
import Lumivane.Controls
import Lumivane.Popups
import Lumivane.Settings
import Lumivane.Style
import Lumivane.Widgets
import Zendrel.Common.Gdpr

// The main window: a borderless panel next to the tray icon with the current monitor's widgets.
// It stays hidden and transparent until the consent, the login step and the first monitor list
// are through; a splash stands in for it meanwhile.
Window {
    id: root

    property bool qmlReady: false
    property bool monitorListInitialized: false
    property bool membershipInitialized: false
    readonly property bool appInitialized: root.qmlReady && root.monitorListInitialized
                                           && root.membershipInitialized
    readonly property bool splashReady: root.qmlReady && splashLoader.item !== null
    readonly property bool launchedAtValidPath: true
    property bool initialCheckUpdate: false
    property int lastUpdateState: LvAppUpdate.StateUnknown
    // Linux desktops without a tray host would never show the window otherwise.
    readonly property bool isInitializedHintNeeded: !LvContext.hasBeenInitialized
                                                    || Qt.platform.os === "linux"
    property bool minimizedHintShown: false
    readonly property bool isMinimizedHintNeeded: !root.minimizedHintShown
                                                  && LvContext.hasBeenMinimizedCount < LvContext.skipMinimizedHintNum // qmllint disable type
    property point customAnchorPoint: Qt.point(-1, -1)
    readonly property bool hasCustomAnchor: root.customAnchorPoint.x >= 0
                                            && root.customAnchorPoint.y >= 0
    property point trayAnchorPoint: Qt.point(-1, -1)
    // True while the program itself closes the window.
    property bool closingByProgram: false

    readonly property int screenDistance: root.hasCustomAnchor ? 0 : 36
    readonly property int windowDistance: 8
    readonly property int mainPageRadius: 20
    readonly property int innerPageRadius: 10
    readonly property int animationDuration: 300
    readonly property bool sizeAnimationEnabled: Qt.platform.os !== "linux"
    readonly property size splashSize: Qt.size(540, 405)
    readonly property size bannerSize: Qt.size(328, 86)
    readonly property int flowWidth: 308
    readonly property int flowSpacing: 8
    readonly property int pagePadding: 10
    readonly property bool onWayland: Qt.platform.pluginName.startsWith("wayland")

    // The pages over the main page, last on top, and the widget whose page is open.
    property var pageStack: []
    property url lastOpenedWidget: ""
    readonly property var currentPage: pageLoader.item ? pageLoader.item : mainPage
    readonly property bool onMainPage: root.pageStack.length === 0
    // True from the press on the title bar until the drag's anchor point is taken, so that
    // nothing moves the window back to the old place in between.
    property bool dragSettling: false
    property point dragStartPosition
    readonly property bool dragging: titleBar.isMoving || root.dragSettling
    readonly property bool subWindowShown: root.onMainPage && root.currentMonitorUnsupported
                                           && root.appInitialized && !root.dragging
    readonly property bool currentMonitorUnsupported: LvContext.currentMonitorModel !== null
                                                      && !LvContext.currentMonitorModel.isModelSupported
    readonly property bool bannerShown: root.onMainPage && root.appInitialized && !root.dragging
                                        && LvContext.currentMonitorModel !== null
                                        && LvContext.currentMonitorModel.appBannerVisible
                                        && bannerWidgetLoader.item !== null
                                        && bannerWidgetLoader.item.functionSupported // qmllint disable
                                        && bannerWidgetLoader.item.shownBanners.length > 0 // qmllint disable
    readonly property bool anyOsdVcpLocked: Array.from(LvContext.monitorList).some( // qmllint disable type
        monitor => monitor && monitor.osdVcpLocked)

    // Where the window goes: the placement of the window next to the tray icon.
    readonly property rect screenGeometry: trayIcon.currentScreenGeometry
    readonly property rect placement: root.computePlacement()

    title: qsTr("Lumivane 2")
    visible: false
    opacity: root.appInitialized ? 1 : 0
    color: "transparent"
    // The linter of Qt 6.4 does not know the window flags of the Qt namespace.
    flags: LvContext.windowFlags | Qt.FramelessWindowHint // qmllint disable
    // Place and size come from the placement, in one step each time (applyPlacement).

    function computePlacement(): rect {
        const screen = root.screenGeometry
        const page = root.currentPage
        const titleHeight = Qt.platform.os === "linux" ? titleBar.implicitHeight : 0
        const pageWidth = page ? page.implicitWidth : root.flowWidth
        const pageHeight = page ? page.implicitHeight : 0
        const subHeight = root.subWindowShown && !root.onWayland ? subWindow.height + root.windowDistance : 0
        const bannerHeight = root.bannerShown && !root.onWayland ? root.bannerSize.height + root.windowDistance : 0
        // The work area: the screen less the panels.
        let area = LvContext.availableGeometry(screen.x, screen.y) // qmllint disable
        if (!(area.width > 0 && area.height > 0))
            area = screen
        const w = Math.max(1, Math.min(pageWidth, area.width > 0 ? area.width : pageWidth))
        const h = Math.max(1, Math.min(pageHeight + titleHeight,
                                       (area.height > 0 ? area.height : pageHeight + titleHeight) - subHeight - bannerHeight))
        let alignment
        if (root.hasCustomAnchor) {
            alignment = Qt.AlignHCenter | Qt.AlignTop
        } else {
            alignment = trayIcon.alignment
            const side = trayIcon.side
            if (side === LvSystemTrayIcon.SideLeft || side === LvSystemTrayIcon.SideRight)
                alignment &= Qt.AlignVertical_Mask
            else if (side === LvSystemTrayIcon.SideTop || side === LvSystemTrayIcon.SideBottom)
                alignment &= Qt.AlignHorizontal_Mask
            alignment |= side
        }
        const anchor = root.hasCustomAnchor ? root.customAnchorPoint : root.trayAnchorPoint
        const total = h + subHeight + bannerHeight
        let x = anchor.x
        let y = anchor.y
        if (alignment & Qt.AlignHCenter)
            x -= w / 2
        else if (alignment & Qt.AlignRight)
            x -= w
        if (alignment & Qt.AlignVCenter)
            y -= total / 2
        else if (alignment & Qt.AlignBottom)
            y -= total
        x = root.clampedInto(x, w, area.x, area.width, screen.x, screen.width)
        y = root.clampedInto(y, total, area.y, area.height, screen.y, screen.height)
        return Qt.rect(Math.round(x), Math.round(y), w, h)
    }

    // A place along one axis inside the work area, the edge distance kept from the screen's
    // edges while the window leaves room for it.
    function clampedInto(position: real, length: real, areaStart: real, areaLength: real,
                         screenStart: real, screenLength: real): real {
        const d = root.screenDistance
        let low = Math.max(areaStart, screenStart + d)
        let high = Math.min(areaStart + areaLength, screenStart + screenLength - d) - length
        if (high < low) {
            low = areaStart
            high = areaStart + areaLength - length
        }
        return Math.max(low, Math.min(position, high))
    }

    // The page's items are laid out first, at the size the window gets (a text that wraps at
    // another width takes another height), so that the window moves and resizes once, with the
    // page's final size.
    function applyPlacement() {
        if (root.dragging)
            return
        let wanted = root.placement
        for (let pass = 0; pass < 4; ++pass) {
            LvWindowHelper.layOut(root, Qt.size(wanted.width, wanted.height))
            const now = root.placement
            if (now.x === wanted.x && now.y === wanted.y && now.width === wanted.width
                    && now.height === wanted.height)
                break
            wanted = now
        }
        LvWindowHelper.setFixedGeometry(root, wanted)
    }

    function showWindow() {
        // Placed while hidden, the window shows where it stays.
        root.applyPlacement()
        root.show()
        root.raise()
        root.requestActivate()
        LvPopupController.raiseAllPopups()
        trayIconSettle.restart()
    }

    function closeWindow(clearLastOpenedWidget: var) {
        root.pageStack = []
        if (clearLastOpenedWidget === undefined || clearLastOpenedWidget)
            root.lastOpenedWidget = ""
        LvContext.post(root, () => {
            root.closingByProgram = true
            root.close()
            root.closingByProgram = false
        })
    }

    // The user closes the window. Without a tray nothing of the program would be left on the
    // screen: it ends, in order, as on the session's end.
    function closeByUser() {
        if (trayIcon.checkTrayAvailable()) {
            root.closeWindow()
            return
        }
        console.log("[GUI] window closed without a system tray, quitting")
        Qt.quit()
    }

    // Shown once, where it stays: next to the icon the tray host shows.
    function showBesideIcon() {
        if (trayIcon.visible)
            trayIcon.activate(LvSystemTrayIcon.Reposition)
        root.showWindow()
    }

    function trayTriggered() {
        trayMenu.hide()
        LvContext.postUniqueLater(root, "trayIconTriggered", 100, () => {
            if (root.visible) {
                if (!root.onMainPage) {
                    // Back on the main page: no page to bring back when the widgets change.
                    root.pageStack = []
                    root.lastOpenedWidget = ""
                } else
                    root.closeWindow()
            } else if (trayIcon.visible && trayIcon.isIconPending()) {
                // The tray host has not placed the icon yet: its place comes in a moment.
                iconPlacedWait.restart()
            } else {
                // The icon may have been placed since the click: its anchor once more.
                root.showBesideIcon()
            }
        })
    }

    function onTrayActivated(reason: int, anchor: point) {
        root.trayAnchorPoint = anchor
        if (reason === LvSystemTrayIcon.Context) {
            if (trayMenu.visible) {
                trayMenu.hide()
                return
            }
            let x = anchor.x
            if (trayIcon.alignment & Qt.AlignHCenter)
                x -= trayMenu.width / 2
            else if (trayIcon.alignment & Qt.AlignRight)
                x -= trayMenu.width
            trayMenu.popup(Qt.point(x, anchor.y))
        } else if (reason === LvSystemTrayIcon.Trigger) {
            root.trayTriggered()
        }
    }

    function forgetCustomAnchor() {
        if (!root.hasCustomAnchor)
            return
        root.customAnchorPoint = Qt.point(-1, -1)
        console.log("[GUI] reset custom anchor point")
    }

    function finishDrag() {
        if (!root.dragSettling || titleBar.isMoving)
            return
        dragSettleTimer.stop()
        LvContext.postUnique(root, "dragEnded", () => {
            root.onDragEnded()
            root.dragSettling = false
        })
    }

    onXChanged: root.finishDrag()
    onYChanged: root.finishDrag()

    function onDragEnded() {
        const screen = root.screenGeometry
        const x = Math.max(screen.x, Math.min(root.x + root.width / 2, screen.x + screen.width))
        const y = Math.max(screen.y, Math.min(root.y, screen.y + screen.height))
        root.customAnchorPoint = Qt.point(Math.round(x), Math.round(y))
        console.log("[GUI] user adjust custom anchor point: " + root.customAnchorPoint)
        const builtIn = Array.from(LvContext.monitorList).some( // qmllint disable type
            monitor => monitor && monitor.isModelBuiltIn && monitor.screen === root.screen)
        LvDataCollection.fireCustomEvent(LvDataCollection.ACT_MOVE_MAINSCREEN,
                                         builtIn ? "nb" : "external")
    }

    // A second start of the program, or the dock's icon.
    function triggeredFromOtherInstance() {
        console.log("[GUI] triggered from other instance")
        if (!root.appInitialized || root.visible)
            return
        root.onTrayActivated(LvSystemTrayIcon.Trigger, root.trayAnchorPoint)
    }

    function checkOsdVcpLock() {
        if (!root.appInitialized || !root.anyOsdVcpLocked)
            return
        console.log("[APP] Osd VCP unlock required")
        LvPopupController.openUnlockOsd()
    }

    function openWidgetPage(widgetUrl: url, page: Component) {
        root.lastOpenedWidget = widgetUrl
        root.pageStack = root.pageStack.concat([page])
    }

    function closeTopPage() {
        const stack = root.pageStack.slice(0, -1)
        root.pageStack = stack
        if (stack.length === 0)
            root.lastOpenedWidget = ""
    }

    // After the widget list changed: the remembered widget's page again, when it is still there.
    function reopenLastWidget() {
        root.pageStack = []
        const wanted = String(root.lastOpenedWidget)
        if (wanted === "")
            return
        for (let i = 0; i < widgetRepeater.count; ++i) {
            const loader = widgetRepeater.itemAt(i)
            if (loader && String(loader.source) === wanted && loader.item && loader.item.page) {
                root.pageStack = [loader.item.page]
                return
            }
        }
        root.lastOpenedWidget = ""
    }

    onPlacementChanged: {
        if (root.visible)
            placeLater.restart()
    }
    // A page's new size is known once its layouts are polished, which happens as a frame is
    // made: the window takes its new place before that frame, so that no frame shows the new
    // page in the old place and size.
    onAfterAnimating: {
        if (!placeLater.running)
            return
        placeLater.stop()
        root.applyPlacement()
    }
    onCurrentPageChanged: {
        pageArea.contentY = 0
        // The widget that opened the page kept the keys: Escape reaches the frame again.
        frameFocus.restart()
    }
    onAppInitializedChanged: {
        if (!root.appInitialized)
            return
        console.log("[GUI] app initialized")
        trayIcon.checkTrayAvailable()
        if (root.isInitializedHintNeeded) {
            console.log("[GUI] showing intialized hint after installed or updated")
            root.onTrayActivated(LvSystemTrayIcon.Trigger, root.trayAnchorPoint)
            LvContext.hasBeenInitialized = true
        }
        LvDataCollection.fireCustomEvent(LvDataCollection.ACT_APP_LAUNCH)
        root.checkOsdVcpLock()
    }
    onAnyOsdVcpLockedChanged: root.checkOsdVcpLock()
    // The licence window takes a good part of a second to build: the splash draws first.
    onSplashReadyChanged: {
        if (!root.splashReady)
            return
        LvContext.callAfterFirstFrame(splashLoader.item, () => {
            if (LvContext.appUpdate.manualCleanupRequired)
                LvPopupController.openCleanupPackages()
            else
                gdpr.checkEula()
        })
    }
    // A close by the window manager (a key of its own) counts as the user's.
    onClosing: {
        if (!root.closingByProgram && root.appInitialized && !trayIcon.checkTrayAvailable())
            root.closeByUser()
    }
    onVisibleChanged: {
        // The hint would go to a tray that is not there.
        if (root.visible || !root.appInitialized || !root.isMinimizedHintNeeded
                || !trayIcon.checkTrayAvailable())
            return
        LvContext.hasBeenMinimizedCount += 1 // qmllint disable type
        console.log("[GUI] showing minimized hint: %1 times".arg(LvContext.hasBeenMinimizedCount))
        trayIcon.showMessage(qsTr("Lumivane 2 is minimized."))
        root.minimizedHintShown = true
    }

    Component.onCompleted: {
        LvContext.setWindowBackgroundBlur(root, true)
        LvContext.setWindowJoinActiveSpaces(root, true)
        LvPopupController.mainWindow = root
        LvPopupController.settingsWindow = LvSettings
        LvPopupController.gdprContext = gdpr
        LvSettings.mainWindow = root
        LvSettings.gdprContext = gdpr
        root.qmlReady = true
    }

    Binding {
        target: LvStyle
        property: "userColorScheme"
        value: LvContext.userColorScheme // qmllint disable type
    }
    Binding {
        target: LvStyle
        property: "mainThemeColor"
        when: LvContext.currentMonitorModel !== null && LvContext.currentMonitorModel.package !== null
        value: LvContext.currentMonitorModel && LvContext.currentMonitorModel.package
               ? LvContext.currentMonitorModel.package.themeColor : "black"
    }
    // Only the consent pushes: the component's first false would tear down models that a
    // licence agreed before has built.
    Binding {
        target: LvContext
        property: "eulaAgreed"
        when: gdpr.eulaAgreed
        value: true
        restoreMode: Binding.RestoreNone
    }
    Binding {
        target: LvDataCollection
        property: "isActive"
        value: LvContext.dataCollectionAgreed
    }
    Binding {
        target: LvDataCollection
        property: "isLoggedIn"
        value: LvContext.membership === LvContext.MemberLogined
    }
    Binding {
        target: LvPopupController
        property: "splashWindow"
        value: splashLoader.item
    }

    ZdGdprContext {
        id: gdpr

        coreContext: LvContext
        uiLanguages: LvContext.uiLanguages()
        checkEulaAction: agreed => {
            if (agreed)
                gdpr.checkGdpr()
            else
                LvPopupController.openEula()
        }
        checkGdprAction: agreed => {
            LvServerLocation.queryWithIpEnabled = agreed
            if (!agreed && LvContext.membership === LvContext.MemberUnknown)
                LvPopupController.openGdpr(true)
            else
                root.membershipInitialized = true
        }
        doBeforeAgreeGdpr: () => {
            LvServerLocation.queryWithIpEnabled = true
            LvContext.dataCollectionAgreed = true
        }
        doBeforeDisagreeGdpr: () => {
            LvServerLocation.queryWithIpEnabled = false
            LvContext.dataCollectionAgreed = false
        }
    }

    Connections {
        target: LvPopupController

        // The splash is a child window of the main window, which is hidden: a change of its
        // visible property would wait for the main window to show.
        function onAnyPopupOpenChanged() {
            if (LvPopupController.anyPopupOpen && LvPopupController.splashWindow)
                LvPopupController.splashWindow.hide()
        }

        function onEulaPopupClosed() {
            gdpr.checkGdpr()
        }

        function onUpdatePopupClosed() {
            if (!root.appInitialized)
                gdpr.checkEula()
        }

        function onLoginSkipped() {
            LvContext.membership = LvContext.MemberGuest
            root.membershipInitialized = true
        }

        function onLoginFinished() {
            LvContext.membership = LvContext.MemberLogined
            root.membershipInitialized = true
        }
    }

    Connections {
        target: LvContext

        function onMonitorListUpdated() {
            if (root.monitorListInitialized)
                return
            root.monitorListInitialized = true
            LvSettings.switchPage(LvSettings.PagePreference)
            if (LvContext.autoCheckUpdate) {
                root.initialCheckUpdate = true
                LvContext.appUpdate.startCheckUpdate()
            }
        }

        function onAboutToUpdateMonitorList() {
            if (!root.visible)
                return
            root.closeWindow()
            root.forgetCustomAnchor()
        }

        function onDockIconClicked() {
            root.triggeredFromOtherInstance()
        }
    }

    Connections {
        target: LvContext.appUpdate

        function onStatusChanged() {
            const update = LvContext.appUpdate
            if (update.manualCleanupRequired)
                return
            const status = update.status
            const lines = {}
            lines[LvAppUpdate.StatusUnknown] = "[Update] unknown error"
            lines[LvAppUpdate.StatusUpToDate] = "[Update] this is the latest version"
            lines[LvAppUpdate.StatusNewVersionAvailable] = "[Update] detect new version"
            lines[LvAppUpdate.StatusNewVersionDownloaded] = "[Update] detect new version"
            lines[LvAppUpdate.StatusNetworkError] = "[Update] network error"
            lines[LvAppUpdate.StatusSignatureInvalid] = "[Update] signature invalid"
            lines[LvAppUpdate.StatusOtherError] = "[Update] other error"
            console.log(lines[status] !== undefined ? lines[status] : "[Update] other error")
            const newVersion = status === LvAppUpdate.StatusNewVersionAvailable
                             || status === LvAppUpdate.StatusNewVersionDownloaded
            if (newVersion || (status === LvAppUpdate.StatusUpToDate && !root.initialCheckUpdate))
                LvPopupController.openUpdate()
            else if (!root.appInitialized)
                gdpr.checkEula()
            root.initialCheckUpdate = false
            update.latestUpdate = new Date()
        }

        // Only a download that fails: a failed check answers through its status.
        function onStateChanged() {
            const update = LvContext.appUpdate
            const previous = root.lastUpdateState
            root.lastUpdateState = update.state
            if (update.manualCleanupRequired || update.state !== LvAppUpdate.StateFailed
                    || previous !== LvAppUpdate.StateDownloading)
                return
            console.log("[Update] download fail")
            LvPopupController.openUpdate()
        }

        function onDownloadFailed(err: int, reason: string) {
            console.log("[Update] download fail error:", err, reason)
            if (err === -904)
                console.warn("[Update] Storage is full")
            else
                console.warn("[Update] Download is fail")
        }
    }

    // After the event that changed the page, so that the frame keeps the keys.
    Timer {
        id: frameFocus

        interval: 0
        onTriggered: frame.forceActiveFocus()
    }
    // Once the change has run its course (a change that draws no frame, such as a new work
    // area): a new page takes its size as it is laid out.
    Timer {
        id: placeLater

        interval: 0
        onTriggered: root.applyPlacement()
    }
    // A drag that ends where it began gets no move from the window manager.
    Timer {
        id: dragSettleTimer

        interval: 250
        onTriggered: root.finishDrag()
    }
    // Waits for the tray host to show the icon, at most three seconds.
    Timer {
        id: iconPlacedWait

        property int ticks: 0

        interval: 50
        repeat: true
        onRunningChanged: {
            if (iconPlacedWait.running)
                iconPlacedWait.ticks = 0
        }
        onTriggered: {
            iconPlacedWait.ticks += 1
            if (trayIcon.isIconPending() && iconPlacedWait.ticks < 60)
                return
            iconPlacedWait.stop()
            if (!root.visible)
                root.showBesideIcon()
        }
    }
    // A tray host that embeds the icon only when it appears reports its place a moment later.
    Timer {
        id: trayIconSettle

        interval: 500
        onTriggered: {
            if (root.visible && !root.hasCustomAnchor && trayIcon.visible)
                trayIcon.activate(LvSystemTrayIcon.Reposition)
        }
    }

    // The splash, centred on the tray icon's screen, until the program is ready or a popup (the
    // licence, the login) takes its place: behind one it would show only an empty white frame.
    Loader {
        id: splashLoader

        active: root.qmlReady && !root.appInitialized
        sourceComponent: Window {
            id: splash

            objectName: "splash"
            width: root.splashSize.width
            height: root.splashSize.height
            x: root.screenGeometry.x + (root.screenGeometry.width - width) / 2
            y: root.screenGeometry.y + (root.screenGeometry.height - height) / 2
            visible: true
            title: root.title
            flags: Qt.SplashScreen | Qt.FramelessWindowHint // qmllint disable
            color: "#ffffff"

            Column {
                anchors.centerIn: parent
                spacing: 16

                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 96
                    height: 96
                    sourceSize.width: 96
                    sourceSize.height: 96
                    source: "qrc:/image/Lumivane_AppIcon_Final_0822.png"
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Lumivane 2")
                    font.pixelSize: 24
                    font.bold: true
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Version") + " " + LvContext.version
                    font.pixelSize: 13
                }
                LvBusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
        }
    }

    LvSystemTrayIcon {
        id: trayIcon

        objectName: "trayIcon"
        iconSource: "qrc:/etc/win64/LV2_AppIcon_WIN_0105.ico"
        alignment: Qt.AlignCenter
        spacing: 10
        toolTip: LvContext.toolTip
        visible: root.appInitialized && trayIcon.showable
                 && LvContext.urlFileExists(trayIcon.iconSource)
        menu: trayMenu
        onTrayIconActivated: (reason, anchor) => root.onTrayActivated(reason, anchor)
        onCurrentScreenChanged: {
            if (root.visible)
                root.closeWindow()
            else if (trayMenu.visible)
                trayMenu.hide()
            root.forgetCustomAnchor()
        }
        onCurrentScreenGeometryChanged: {
            root.forgetCustomAnchor()
            LvContext.postUniqueLater(root, "trayIconReactivate", 50, () => {
                if (root.visible) {
                    root.closeWindow(false)
                    root.onTrayActivated(LvSystemTrayIcon.Trigger, root.trayAnchorPoint)
                } else if (trayMenu.visible) {
                    trayMenu.popup(root.trayAnchorPoint)
                } else if (trayIcon.visible) {
                    trayIcon.activate(LvSystemTrayIcon.Reposition)
                }
            })
            LvSettings.reopenAfterScreenChange()
        }
    }

    LvMenu {
        id: trayMenu

        objectName: "trayMenu"

        LvMenuItem {
            objectName: "openItem"
            text: qsTr("Open Lumivane 2")
            visible: Qt.platform.os === "linux" && !root.visible
            onTriggered: root.onTrayActivated(LvSystemTrayIcon.Trigger, root.trayAnchorPoint)
        }
        LvMenuItem {
            objectName: "minimizeItem"
            text: qsTr("Minimize Lumivane 2")
            visible: Qt.platform.os === "linux" && root.visible
            onTriggered: root.closeWindow()
        }
        LvMenuItem {
            objectName: "aboutItem"
            text: qsTr("About Lumivane 2")
            onTriggered: LvSettings.openSettings(LvSettings.PageAbout)
        }
        LvMenuItem {
            objectName: "quitItem"
            text: qsTr("Quit Lumivane 2")
            onTriggered: Qt.quit()
        }
    }

    Rectangle {
        id: frame

        objectName: "frame"
        anchors.fill: parent
        // Without a compositing manager transparent corners would show black: square ones then.
        radius: !LvContext.compositing ? 0 : root.onMainPage ? root.mainPageRadius : root.innerPageRadius
        color: "#f7f8fa"
        border.color: "#d9dce1"
        border.width: 1
        clip: true
        focus: true
        // Escape leaves an inner page as its back arrow does.
        Keys.onEscapePressed: event => {
            if (root.onMainPage)
                event.accepted = false
            else
                root.closeTopPage()
        }

        LvTitleBar {
            id: titleBar

            visible: Qt.platform.os === "linux"
            width: parent.width
            height: visible ? implicitHeight : 0
            color: "transparent"
            onCloseWindowRequested: root.closeByUser()
            onIsMovingChanged: {
                if (isMoving) {
                    root.dragSettling = true
                    root.dragStartPosition = Qt.point(root.x, root.y)
                    return
                }
                // The window manager may report the window's last move after the release.
                if (root.x === root.dragStartPosition.x && root.y === root.dragStartPosition.y)
                    dragSettleTimer.restart()
                else
                    root.finishDrag()
            }
        }

        // The current page below the title bar; a page taller than the screen allows scrolls.
        Flickable {
            id: pageArea

            objectName: "pageArea"
            anchors.top: titleBar.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            contentWidth: width
            contentHeight: root.currentPage ? root.currentPage.implicitHeight : 0
            // A page no more than a pixel taller than the window fits: no scroll bar for a rounding.
            interactive: pageArea.contentHeight > pageArea.height + 1
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            T.ScrollBar.vertical: LvScrollBar {
                visible: pageArea.interactive
            }

            // The main page: the monitor list, then the current monitor's widgets.
            LvPage {
                id: mainPage

                objectName: "mainPage"
                visible: root.onMainPage
                paddings: root.pagePadding
                backgroundColor: "transparent"
                implicitWidth: root.flowWidth + 2 * root.pagePadding
                implicitHeight: widgetFlow.implicitHeight + 2 * root.pagePadding

                contentItem: Flow {
                    id: widgetFlow

                    width: root.flowWidth
                    spacing: root.flowSpacing

                    LvMonitorListWidget {
                        objectName: "monitorListWidget"
                        monitor: LvContext.currentMonitorModel
                    }

                    // Under "No monitor found" in the list: why, which nothing else would say.
                    Text {
                        objectName: "noMonitorReason"
                        width: root.flowWidth
                        visible: root.appInitialized && text !== ""
                        text: LvContext.noMonitorReason
                        color: LvStyle.plainTextColor
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }

                    Repeater {
                        id: widgetRepeater

                        // Each entry names its monitor, so that another monitor with the same widget
                        // files gets widgets of its own.
                        model: root.appInitialized && LvContext.currentMonitorModel
                               ? Array.from(LvContext.currentMonitorModel.widgets).map(
                                     widget => ({ "url": widget, "monitor": LvContext.currentMonitorModel }))
                               : []
                        onModelChanged: LvContext.post(root, () => root.reopenLastWidget())

                        delegate: Loader {
                            id: widgetLoader

                            required property var modelData
                            readonly property bool shown: widgetLoader.item !== null
                                                          && widgetLoader.item.functionSupported // qmllint disable

                            // Sized by its widget; a hidden one takes no place in the flow.
                            visible: widgetLoader.shown
                            Component.onCompleted: widgetLoader.setSource(widgetLoader.modelData.url,
                                { "monitor": widgetLoader.modelData.monitor })

                            Connections {
                                target: widgetLoader.item
                                ignoreUnknownSignals: true

                                function onOpenPageRequested(page: Component) {
                                    root.openWidgetPage(widgetLoader.modelData.url, page)
                                }

                                function onOpenOtherPageRequested(widgetName: string) {
                                    for (let i = 0; i < widgetRepeater.count; ++i) {
                                        const other = widgetRepeater.itemAt(i)
                                        if (other && other.item && String(other.source).endsWith("/" + widgetName + ".qml")) {
                                            other.item.openPage(null)
                                            return
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The page a widget opened.
            Loader {
                id: pageLoader

                width: pageArea.width
                active: !root.onMainPage
                sourceComponent: root.pageStack.length > 0 ? root.pageStack[root.pageStack.length - 1] : null

                Connections {
                    target: pageLoader.item
                    ignoreUnknownSignals: true

                    function onClosePageRequested() {
                        root.closeTopPage()
                    }
                }
            }
        }
    }

    // Below the window: the hints for a monitor that no package supports.
    Window {
        id: subWindow

        objectName: "subWindow"
        transientParent: root
        flags: LvContext.windowFlags | Qt.FramelessWindowHint // qmllint disable
        color: "transparent"
        width: 328
        height: subContent.implicitHeight
        x: root.x + (root.width - width) / 2
        y: root.y + root.height + root.windowDistance
        visible: root.visible && root.subWindowShown && !root.onWayland

        Rectangle {
            id: subContent

            anchors.fill: parent
            implicitHeight: subColumn.implicitHeight + 32
            radius: LvContext.compositing ? root.innerPageRadius : 0
            color: "#f2f7f8fa"

            Column {
                id: subColumn

                anchors.centerIn: parent
                width: parent.width - 32
                spacing: 8

                Text {
                    width: parent.width
                    text: qsTr("Non-supported monitor")
                    font.pixelSize: 14
                    font.bold: true
                }
                Repeater {
                    model: [qsTr("Connect with supported devices"), qsTr("Check the cable connections."),
                        qsTr("Check for software updates.")]

                    delegate: Text {
                        required property string modelData

                        width: subColumn.width
                        text: "‧ " + modelData
                        font.pixelSize: 12
                        wrapMode: Text.WordWrap
                    }
                }
                LvTextButton {
                    width: parent.width
                    text: qsTr("Check for updates")
                    onClicked: LvContext.appUpdate.startCheckUpdate()
                }
            }
        }
    }

    // Below that: the banner of the maker's other applications.
    Window {
        id: bannerWindow

        objectName: "bannerWindow"
        transientParent: root
        flags: LvContext.windowFlags | Qt.FramelessWindowHint // qmllint disable
        color: "transparent"
        width: root.bannerSize.width
        height: root.bannerSize.height
        x: root.x + (root.width - width) / 2
        y: (subWindow.visible ? subWindow.y + subWindow.height : root.y + root.height) + root.windowDistance
        visible: root.visible && root.bannerShown && !root.onWayland

        Loader {
            id: bannerWidgetLoader

            anchors.centerIn: parent
            active: LvContext.currentMonitorModel !== null
            sourceComponent: LvAppBannersWidget {
                monitor: LvContext.currentMonitorModel
            }
        }
    }
}
