import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Popups
import Lumivane.Style

// The account, backup and restore, the program's version and settings, feedback and the
// connected monitors.
Item {
    id: root

    property var gdprContext: LvPopupController.gdprContext
    readonly property bool loggedIn: LvContext.membership === LvContext.MemberLogined
    readonly property bool gdprAgreed: !!root.gdprContext && root.gdprContext.gdprAgreed === true
    readonly property var monitors: Array.from(LvContext.monitorList) // qmllint disable type
    readonly property var ecoMonitors: root.monitors.filter(m => m && m.ecoLockingEnable)
    readonly property LvAppUpdate appUpdate: LvContext.appUpdate
    readonly property bool newVersion: !!root.appUpdate
                                       && (root.appUpdate.status === LvAppUpdate.StatusNewVersionAvailable
                                           || root.appUpdate.status === LvAppUpdate.StatusNewVersionDownloaded)
    // What a login started here goes on with.
    property var pendingAction: null

    // Consent first, then an account, then the action.
    function throughLoginGate(action: var) {
        if (!root.gdprAgreed) {
            LvPopupController.openGdpr(true)
        } else if (!root.loggedIn) {
            root.pendingAction = action
            LvPopupController.openLogin()
        } else if (action) {
            action()
        }
    }

    // "Use system setting", then the program's languages by their translated names.
    function languageEntries(): var {
        const entries = [{ "text": qsTr("Use system setting"), "code": "" }]
        for (const entry of Array.from(LvContext.appLanguageList)) {
            // The list's entries name their language code "id".
            entries.push({ "text": qsTranslate("Language", String(entry.name !== undefined ? entry.name : entry)),
                           "code": String(entry.id !== undefined ? entry.id : entry) })
        }
        return entries
    }

    function renameMonitor(monitor: var, field: var) {
        const name = field.text.trim()
        if (name === "") {
            LvContext.setNickName(monitor, "")
            field.text = monitor.nickName
        } else if (name === monitor.nickName) {
            return
        } else if (LvContext.nickNameList.indexOf(name) >= 0) {
            field.forceActiveFocus()
        } else {
            LvContext.setNickName(monitor, name)
        }
    }

    implicitHeight: 520

    Connections {
        target: LvPopupController

        function onLoginFinished() {
            const action = root.pendingAction
            root.pendingAction = null
            if (action)
                action()
        }

        function onLoginSkipped() {
            root.pendingAction = null
        }
    }

    component Heading: Text {
        font.pixelSize: 15
        font.bold: true
        color: LvStyle.settingTitleTextColor
    }

    component Body: Text {
        width: 640
        font.pixelSize: 12
        wrapMode: Text.WordWrap
        color: LvStyle.settingPlainTextColor
    }

    LvScrollView {
        id: scroll

        anchors.fill: parent
        contentWidth: availableWidth

        Column {
            width: scroll.availableWidth
            spacing: 14

            // Account
            Heading {
                text: qsTr("Hi, %1!").arg(root.loggedIn ? (LvAuth.userName !== "" ? LvAuth.userName : qsTr("User"))
                                                        : qsTr("Guest"))
            }
            Body {
                text: root.loggedIn ? LvAuth.userEmail
                                    : qsTr("It is recommended that you log in to use %1 and benefit from the backup feature.").arg(qsTr("Lumivane 2"))
            }
            LvTextButton {
                width: 120
                text: root.loggedIn ? qsTr("Logout") : qsTr("Login")
                onClicked: root.throughLoginGate(() => {
                    LvAuth.authLogOut()
                    LvContext.membership = LvContext.MemberGuest
                })
            }

            LvSeparator { width: parent.width }

            // Backup
            Row {
                spacing: 12

                Heading { text: qsTr("Auto backup") }
                LvSwitch {
                    objectName: "autoBackupSwitch"
                    enabled: root.loggedIn
                    checked: LvContext.autoBackup
                    onToggled: {
                        const wanted = checked
                        checked = Qt.binding(() => LvContext.autoBackup)
                        root.throughLoginGate(() => LvContext.autoBackup = wanted)
                    }
                }
            }
            Body { text: qsTr("A backup contains saved personal settings to Cloud server, and the backup content can be loaded on different devices.") }
            Body { text: qsTr("The monitor must be connected to the computer for the backup to work.") }
            Body {
                text: qsTr("Last backup: %1").arg(Qt.formatDateTime(LvContext.lastBackupDateTime, "yyyy/MM/dd hh:mm"))
            }
            LvTextButton {
                width: 160
                visible: !LvContext.autoBackup
                enabled: !LvContext.uploadBackupBusy
                text: qsTr("Back up now")
                onClicked: root.throughLoginGate(() => LvPopupController.openUploadBackup())
            }

            // Restore
            Row {
                spacing: 12

                Body {
                    width: implicitWidth
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Restore settings from backup")
                }
                LvTextButton {
                    width: 120
                    enabled: !LvContext.downloadBackupBusy
                    text: qsTr("Restore")
                    onClicked: root.throughLoginGate(() => LvPopupController.openDownloadBackup())
                }
            }

            LvSeparator { width: parent.width }

            // Software information
            Row {
                spacing: 12

                Image {
                    width: 48
                    height: 48
                    sourceSize.width: 48
                    sourceSize.height: 48
                    source: "qrc:/image/Lumivane_AppIcon_Final_0822.png"
                }
                Column {
                    spacing: 6

                    Body {
                        objectName: "versionText"
                        text: qsTr("%1: v %2").arg(qsTr("version")).arg(LvContext.version)
                    }
                    Body {
                        text: qsTr("%1: %2").arg(qsTr("Latest check time"))
                                            .arg(Qt.formatDateTime(root.appUpdate.latestUpdate, "yyyy/MM/dd"))
                    }
                }
            }
            LvTextButton {
                width: 180
                text: root.newVersion ? qsTr("Update software") : qsTr("Check for updates")
                onClicked: root.appUpdate.startCheckUpdate()
            }
            LvCheckBox {
                text: qsTr("Automatically check for updates")
                checked: LvContext.autoCheckUpdate
                onToggled: LvContext.autoCheckUpdate = checked
            }
            LvTextButton {
                width: 220
                text: qsTr("%1 user manual").arg(qsTr("Lumivane 2"))
                onClicked: LvContext.openUserManualPage()
            }

            // Application settings
            Column {
                readonly property bool languageShown: LvContext.env("ui.show-about-language", false) === true

                visible: languageShown || root.ecoMonitors.length > 0
                         || LvContext.isSupported(LvContext.PlatformAutoStartupApp)
                spacing: 10

                LvSeparator { width: root.width }

                LvCheckBox {
                    visible: LvContext.isSupported(LvContext.PlatformAutoStartupApp)
                    text: qsTr("Launch automatically at startup")
                    checked: LvContext.autoStartEnabled
                    onToggled: LvContext.autoStartEnabled = checked
                }

                Row {
                    visible: parent.languageShown
                    spacing: 12

                    Body {
                        width: implicitWidth
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Language")
                    }
                    LvComboBox {
                        id: languageBox

                        objectName: "languageBox"
                        readonly property var entries: root.languageEntries()

                        width: 220
                        height: 30
                        model: languageBox.entries
                        textRole: "text"
                        currentIndex: Math.max(0, languageBox.entries.findIndex(
                            e => e.code === String(LvContext.setting("language", ""))))
                        onActivated: index => {
                            const code = languageBox.entries[index].code
                            if (code === "")
                                LvContext.removeSetting("language")
                            else
                                LvContext.setSetting("language", code)
                            if (code !== "" && code !== LvContext.uiLanguage)
                                restartPrompt.visible = true
                        }
                    }
                }

                Column {
                    id: restartPrompt

                    visible: false
                    spacing: 6

                    Body { text: qsTr("Do you want to restart Lumivane 2 now?") }
                    Body { text: qsTr("Restart Lumivane 2 to apply the language setting. If skipped, the change takes effect next launch.") }
                    Row {
                        spacing: 8

                        LvTextButton {
                            width: 100
                            text: qsTr("Skip")
                            onClicked: restartPrompt.visible = false
                        }
                        LvTextButton {
                            width: 100
                            style: LvTextButton.ButtonStyleHighlight
                            text: qsTr("Restart")
                            onClicked: LvContext.restartApplication()
                        }
                    }
                }

                Column {
                    visible: root.ecoMonitors.length > 0
                    spacing: 6

                    Row {
                        spacing: 12

                        Body {
                            width: implicitWidth
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Eco Locking")
                        }
                        LvSwitch {
                            enabled: root.ecoMonitors.some(m => !m.ecoLockingPaused)
                            checked: LvContext.ecoLockingState && !root.ecoMonitors.some(m => m.ecoLockingPaused)
                            onToggled: LvContext.ecoLockingState = checked
                        }
                    }
                    Body { text: qsTr("When the computer is in sleep mode, the screen will automatically power off to reduce the carbon footprint.") }
                    Body {
                        text: qsTr("Supported Monitor： %1").arg(
                            root.ecoMonitors.map(m => m.modelName).filter((n, i, all) => all.indexOf(n) === i).join(", "))
                    }
                }
            }

            LvSeparator { width: parent.width }

            // User experience improvement plan
            Heading { text: qsTr("User experience improvement plan") }
            Row {
                spacing: 12

                LvSwitch {
                    enabled: root.gdprAgreed
                    checked: LvContext.dataCollectionAgreed
                    onToggled: LvContext.dataCollectionAgreed = checked
                }
                Body {
                    width: 560
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Share analytics, diagnostics, and usage information with Zendrel")
                }
            }
            Body {
                textFormat: Text.StyledText
                text: qsTr("Read the <a href=\"privacy\">privacy notice</a> to learn how your data is used.")
                onLinkActivated: LvPopupController.openGdpr(false)
            }

            LvSeparator { width: parent.width }

            // Feedback
            Heading { text: qsTr("Send feedback") }
            LvTextButton {
                width: 140
                enabled: !LvContext.uploadLogBusy
                text: qsTr("Contact us")
                onClicked: LvContext.uploadLog()
            }

            LvSeparator { width: parent.width }

            // Devices
            Heading { text: qsTr("Device information") }
            Repeater {
                model: root.monitors

                delegate: Row {
                    id: device

                    required property var modelData
                    // The page, for the controls inside (the linter loses the file's ids there).
                    readonly property Item page: root
                    readonly property bool sharesSerial: device.modelData.indexInSameSerialNumberModels >= 0

                    spacing: 12

                    // A screen; a built-in one sits on a keyboard base.
                    Column {
                        Rectangle {
                            width: 32
                            height: 22
                            radius: 2
                            border.width: 2
                            border.color: "#6c6c6c"
                            color: "transparent"
                        }
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: device.modelData.isModelBuiltIn ? 38 : 10
                            height: device.modelData.isModelBuiltIn ? 3 : 6
                            color: "#6c6c6c"
                        }
                    }
                    Column {
                        spacing: 6

                        Row {
                            spacing: 4

                            Body {
                                width: implicitWidth
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Name |")
                            }
                            LvTextField {
                                id: nickField

                                objectName: "nickNameField"
                                width: 200
                                // At most 12 characters typed, and only such a name is taken
                                // (Enter needs acceptable input); a longer name the monitor has
                                // (a built-in display's default name) still shows whole, where a
                                // maximum length would cut it.
                                validator: RegularExpressionValidator {
                                    regularExpression: /^.{0,12}$/
                                }
                                enabled: device.modelData.isModelSupported && !device.sharesSerial
                                text: device.modelData.nickName
                                onAccepted: device.page.renameMonitor(device.modelData, nickField) // qmllint disable
                            }
                            LvTextButton {
                                visible: nickField.enabled
                                text: qsTr("Clear")
                                onClicked: {
                                    LvContext.setNickName(device.modelData, "")
                                    nickField.text = device.modelData.nickName
                                }
                            }
                        }
                        Body {
                            width: 400
                            visible: nickField.activeFocus
                            text: qsTr("Please enter a string with 12 characters.")
                        }
                        Body {
                            width: 400
                            visible: device.modelData.isModelSupported
                            text: qsTr("%1: v%2").arg(qsTr("Firmware version")).arg(device.modelData.firmwareVersion)
                        }
                        Row {
                            visible: device.modelData.isModelSupported
                            spacing: 12

                            Body {
                                width: implicitWidth
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Factory Reset")
                            }
                            LvTextButton {
                                width: 80
                                text: qsTr("Reset")
                                onClicked: device.modelData.resetMonitor()
                            }
                        }
                    }
                }
            }
        }
    }
}
