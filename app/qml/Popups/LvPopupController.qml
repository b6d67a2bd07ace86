pragma Singleton
import QtQuick
import Lumivane
import Lumivane.BrightnessSync
import Lumivane.Controls
import Lumivane.Popups.Actions

// Opens the program's popups, each made on first use, over the window the user looks at, and
// hands the consent and login steps on.
Item {
    id: root

    property Window mainWindow: null
    property Window splashWindow: null
    property Window settingsWindow: null
    property var gdprContext: null
    // At start-up, once the splash made way for the first popup, the next ones have no window
    // to stand over: a hidden parent would hold them back until it shows.
    readonly property Window transientParent: root.splashWindow && root.splashWindow.visible
                                              ? root.splashWindow
                                              : root.settingsWindow && root.settingsWindow.visible
                                                ? root.settingsWindow
                                                : root.splashWindow ? null : root.mainWindow
    readonly property list<LvPopupLoader> loaders: [
        eulaLoader, gdprLoader, loginLoader, authViewLoader, updateLoader, cleanupLoader,
        uploadBackupLoader, downloadBackupLoader, exportLogLoader, nickNameLoader, unlockOsdLoader,
        launchPathLoader, brightnessSyncLoader, flowNameLoader, flowScheduleLoader,
        flowActionSelectionLoader, focusActionSelectionLoader, flowActionLoader, focusActionLoader,
        settingsNotSavedLoader
    ]

    // Whether any of the popups shows.
    readonly property bool anyPopupOpen: Array.from(root.loaders).some(loader => loader.isOpened)
    // Kept apart from the window, which a late visibility notice may find reopened.
    property bool eulaAccepted: false
    // The folder of a settings notice that waits for a modal popup to close.
    property string pendingSettingsFolder: ""

    signal updatePopupClosed()
    signal eulaPopupClosed()
    signal loginSkipped()
    signal loginFinished()

    // A record's "backup_at" (microseconds, which Date does not read) as the popups show it.
    function backupTimeText(text: string): string {
        const cut = String(text).replace(/(\.\d{3})\d+/, "$1")
        return Qt.formatDateTime(new Date(cut), "yyyy/MM/dd hh:mm ap")
    }

    Component.onCompleted: {
        for (let i = 0; i < root.loaders.length; ++i) {
            if (root.loaders[i] === settingsNotSavedLoader)
                continue
            root.loaders[i].opened.connect(root.settingsNoticeAfterModal)
            root.loaders[i].closed.connect(root.settingsNoticeAfterModal)
        }
    }

    function raiseAllPopups() {
        for (let i = 0; i < root.loaders.length; ++i) {
            const loader = root.loaders[i]
            if (loader.isOpened) {
                loader.window.raise()
                loader.window.requestActivate()
            }
        }
    }

    function openUpdate() { updateLoader.openFor({}) }
    // Once "Next" was pressed the licence is being agreed: a check meanwhile opens nothing.
    function openEula() {
        if (!root.eulaAccepted)
            eulaLoader.openFor({ "accepted": false })
    }
    function openGdpr(skippable: bool) { gdprLoader.openFor({ "skippable": !!skippable }) }
    function openLogin() { loginLoader.openFor({ "loginFailed": false }) }
    function openUploadBackup() { uploadBackupLoader.openFor({}) }
    function openDownloadBackup() { downloadBackupLoader.openFor({}) }
    function openNickName(monitor: var, currentText: string) {
        nickNameLoader.openFor({ "monitor": monitor, "currentText": currentText })
    }
    function openLaunchPath() { launchPathLoader.openFor({}) }
    // A modal popup (the licence at the first start, an update) would cover the notice and take
    // its input: the notice waits until none is open, and stays in front of the others. It waits
    // as well for the main or the settings window to show: a failure at start comes while only
    // the splash is up, which goes away under it.
    function openSettingsNotSaved(folder: string) {
        if (root.modalPopupOpen() || !root.settingsNoticeParent()) {
            root.pendingSettingsFolder = folder
            return
        }
        root.pendingSettingsFolder = ""
        settingsNotSavedLoader.openFor({ "folder": folder })
    }
    function settingsNoticeParent(): Window {
        if (root.settingsWindow && root.settingsWindow.visible)
            return root.settingsWindow
        if (root.mainWindow && root.mainWindow.visible)
            return root.mainWindow
        return null
    }
    function modalPopupOpen(): bool {
        for (let i = 0; i < root.loaders.length; ++i) {
            const loader = root.loaders[i]
            if (loader.isOpened && loader.window.modality !== Qt.NonModal)
                return true
        }
        return false
    }
    function settingsNoticeAfterModal() {
        if (settingsNotSavedLoader.isOpened && root.modalPopupOpen()) {
            root.pendingSettingsFolder = settingsNotSavedLoader.window.folder
            settingsNotSavedLoader.close()
        } else if (root.pendingSettingsFolder !== "" && !root.modalPopupOpen()) {
            root.openSettingsNotSaved(root.pendingSettingsFolder)
        } else if (settingsNotSavedLoader.isOpened) {
            // A popup opened later takes the same place: the notice stays in front of it.
            settingsNotSavedLoader.window.raise()
        }
    }
    function openCleanupPackages() { cleanupLoader.openFor({}) }
    function openUnlockOsd() { unlockOsdLoader.openFor({}) }
    function openExportLog(success: bool, logId: string) {
        exportLogLoader.openFor({ "success": success, "logId": logId })
    }
    // The sync pauses while the user matches the monitors by eye; "Done" switches it on again.
    function openBrightnessSync(findNewDisplay: bool) {
        if (LvContext.brightnessSync)
            LvContext.brightnessSync.state = false
        brightnessSyncLoader.openFor({ "findNewDisplay": !!findNewDisplay })
    }

    // Flows and focus modes of a monitor: names, periods and actions.
    function openFlowAddName(monitor: var) {
        flowNameLoader.openFor({ "monitor": monitor, "flowId": "", "currentText": "" })
    }
    function openFlowRename(monitor: var, id: string, text: string) {
        flowNameLoader.openFor({ "monitor": monitor, "flowId": id, "currentText": text })
    }
    // A period of the flow, or none for a new one.
    function openFlowSchedulePopup(flow: var, timePeriod: var) {
        flowScheduleLoader.openFor({ "flow": flow, "timePeriod": timePeriod ? timePeriod : null })
    }
    function openFlowActionSelection(monitor: var, modeId: string) {
        flowActionSelectionLoader.openFor({ "monitor": monitor, "modeId": modeId })
    }
    function openFocusActionSelection(monitor: var, modeId: string) {
        focusActionSelectionLoader.openFor({ "monitor": monitor, "modeId": modeId })
    }
    function openFlowAction(monitor: var, modeId: string, actionTitle: int) {
        flowActionLoader.openAction(monitor, modeId, actionTitle)
    }
    function openFocusAction(monitor: var, modeId: string, actionTitle: int) {
        focusActionLoader.openAction(monitor, modeId, actionTitle)
    }

    Connections {
        target: LvAuth

        function onAuthUrlReady(url: url) {
            authViewLoader.openFor({ "url": url })
        }
    }

    Connections {
        target: LvBrightnessSyncManager

        function onOpenBrighessSyncPopupRequested(findNewDisplay: bool) {
            root.openBrightnessSync(findNewDisplay)
        }
    }

    // The argument, not the window's state: Qt 6.4 tells QML of a window's visibility a turn late.
    Connections {
        target: root.mainWindow

        function onVisibleChanged(shown: bool) {
            if (shown && root.pendingSettingsFolder !== "")
                LvContext.post(root, root.settingsNoticeAfterModal)
        }
    }

    Connections {
        target: root.settingsWindow

        function onVisibleChanged(shown: bool) {
            if (shown && root.pendingSettingsFolder !== "")
                LvContext.post(root, root.settingsNoticeAfterModal)
        }
    }

    Connections {
        target: LvContext

        function onUploadLogFinished(uploadSuccess: bool, uniqueId: string) {
            root.openExportLog(uploadSuccess, uniqueId)
        }

        function onSettingsNotSaved(folder: string) {
            root.openSettingsNotSaved(folder)
        }
    }

    LvPopupLoader {
        id: eulaLoader

        sourceComponent: LvPopupEula {
            transientParentCandidate: root.transientParent
            gdprContext: root.gdprContext
        }
        onClosed: {
            // Stored a moment after the window went, so that the models are built behind it.
            if (root.eulaAccepted)
                LvContext.postLater(root, 50, () => root.gdprContext.agreeEula())
            root.eulaPopupClosed()
        }
    }

    Connections {
        target: eulaLoader.item
        ignoreUnknownSignals: true

        function onAcceptedChanged() {
            if (eulaLoader.item.accepted) // qmllint disable
                root.eulaAccepted = true
        }
    }

    LvPopupLoader {
        id: gdprLoader

        sourceComponent: LvPopupGdpr {
            transientParentCandidate: root.transientParent
            gdprContext: root.gdprContext
            onLoginRequested: root.openLogin()
        }
    }

    LvPopupLoader {
        id: loginLoader

        sourceComponent: LvPopupLogin {
            transientParentCandidate: root.transientParent
            gdprContext: root.gdprContext
            onSignUpRequested: {
                closeWindow()
                root.openGdpr(true)
            }
            onGuestChosen: root.loginSkipped()
            onLoginFinished: root.loginFinished()
        }
    }

    // By file: the web engine's module loads only when a sign-in page is shown.
    LvPopupLoader {
        id: authViewLoader

        source: Qt.resolvedUrl("LvPopupAuthView.qml")
        onLoaded: authViewLoader.item.transientParentCandidate = Qt.binding(() => root.transientParent) // qmllint disable
    }

    Connections {
        target: authViewLoader.item
        ignoreUnknownSignals: true

        function onSucceeded() {
            loginLoader.openFor({ "loginFailed": false })
        }

        function onFailed() {
            loginLoader.openFor({ "loginFailed": true })
        }
    }

    LvPopupLoader {
        id: updateLoader

        sourceComponent: LvPopupUpdate {
            transientParentCandidate: root.transientParent
        }
        onClosed: root.updatePopupClosed()
    }

    LvPopupLoader {
        id: cleanupLoader

        sourceComponent: LvPopupCleanupPackages {
            transientParentCandidate: root.transientParent
        }
    }

    LvPopupLoader {
        id: uploadBackupLoader

        sourceComponent: LvPopupUploadBackup {
            transientParentCandidate: root.transientParent
        }
    }

    LvPopupLoader {
        id: downloadBackupLoader

        sourceComponent: LvPopupDownloadBackup {
            transientParentCandidate: root.transientParent
        }
    }

    LvPopupLoader {
        id: exportLogLoader

        sourceComponent: LvPopupExportLog {
            transientParentCandidate: root.transientParent
        }
    }

    LvPopupLoader {
        id: settingsNotSavedLoader

        sourceComponent: LvPopupSettingsNotSaved {
            transientParentCandidate: root.settingsNoticeParent()
        }
    }

    LvPopupLoader {
        id: nickNameLoader

        sourceComponent: LvPopupNickName {
            transientParentCandidate: root.transientParent
        }
    }

    LvPopupLoader {
        id: unlockOsdLoader

        sourceComponent: LvPopupUnlockOsd {
            transientParentCandidate: root.transientParent
        }
    }

    LvPopupLoader {
        id: launchPathLoader

        sourceComponent: LvPopupLaunchPath {
            transientParentCandidate: root.transientParent
        }
    }

    LvPopupLoader {
        id: brightnessSyncLoader

        sourceComponent: LvPopupBrightnessSync {
            transientParentCandidate: root.transientParent
        }
    }

    LvPopupLoader {
        id: flowNameLoader

        objectName: "flowNameLoader"
        sourceComponent: LvPopupFlowName {
            transientParentCandidate: root.transientParent
        }
    }

    LvPopupLoader {
        id: flowScheduleLoader

        objectName: "flowScheduleLoader"
        sourceComponent: LvPopupFlowSchedule {
            transientParentCandidate: root.transientParent
        }
    }

    LvPopupLoader {
        id: flowActionSelectionLoader

        objectName: "flowActionSelectionLoader"
        sourceComponent: LvPopupFlowActionSelection {
            id: flowSelection

            transientParentCandidate: root.transientParent
            onActionChosen: actionTitle => root.openFlowAction(flowSelection.monitor,
                                                               flowSelection.modeId, actionTitle)
        }
    }

    LvPopupLoader {
        id: focusActionSelectionLoader

        objectName: "focusActionSelectionLoader"
        sourceComponent: LvPopupFocusActionSelection {
            id: focusSelection

            transientParentCandidate: root.transientParent
            onActionChosen: actionTitle => root.openFocusAction(focusSelection.monitor,
                                                                focusSelection.modeId, actionTitle)
        }
    }

    LvFlowActionLoader {
        id: flowActionLoader

        objectName: "flowActionLoader"
        transientParentCandidate: root.transientParent
    }

    LvFocusActionLoader {
        id: focusActionLoader

        objectName: "focusActionLoader"
        transientParentCandidate: root.transientParent
    }
}
