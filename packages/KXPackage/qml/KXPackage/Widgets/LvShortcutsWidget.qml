import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets

// Keyboard shortcuts of the monitor's functions: the switch, and a page of key buttons grouped by
// function, each group only while the function's widget is shown.
LvBasicWidget {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var shortcuts: root.kxMonitor && root.kxMonitor.shortcuts
                                     ? root.kxMonitor.shortcuts : null
    // The input types of the schema and their actions.
    readonly property var inputActions: ({
        "DisplayPort": LvShortcutAction.Input_SwitchtoDisplayport,
        "USB-C": LvShortcutAction.Input_SwitchtoUSBC,
        "HDMI": LvShortcutAction.Input_SwitchtoHDMI,
        "HDMI1": LvShortcutAction.Input_SwitchtoHDMI1,
        "HDMI2": LvShortcutAction.Input_SwitchtoHDMI2,
        "HDMI3": LvShortcutAction.Input_SwitchtoHDMI3,
        "Thunderbolt3": LvShortcutAction.Input_SwitchtoThunderbolt3
    })
    // Bumped whenever a key text may have changed: the module's key operations are functions.
    property int revision: 0

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    function setActive(state: bool) {
        if (!root.shortcuts)
            return
        root.shortcuts.active = state
        if (!state)
            root.shortcuts.modifyShortcuts = false
    }

    function row(title: int, name: int, label: string): var {
        return { "title": title, "name": name, "label": label }
    }

    // The groups of the page, each {title, rows}; a row only for an action with keys.
    function buildGroups(): var {
        const groups = []
        if (!root.shortcuts || !root.monitor)
            return groups
        const add = (title, rows) => {
            const kept = rows.filter(r => root.shortcuts.shortcutCombo(r.title, r.name) !== "")
            if (kept.length > 0)
                groups.push({ "title": title, "rows": kept })
        }
        const m = root.monitor
        if (m.inWidgets("LvInputSourceWidget") && root.kxMonitor.inputSource) {
            const rows = []
            const inputs = Array.from(root.kxMonitor.inputSource.inputSourceList)
            for (const input of inputs) {
                if (input in root.inputActions) {
                    const shown = root.translator ? String(root.translator.inputSource(input)) : input
                    rows.push(root.row(LvShortcutAction.Input, root.inputActions[input],
                                       qsTr("Switch to %1").arg(shown)))
                }
            }
            add(qsTr("Input"), rows)
        }
        const modeRows = [root.row(LvShortcutAction.ColorMode,
                                   LvShortcutAction.ColorMode_LoopAllColorMode,
                                   qsTr("Loop all color mode"))]
        const modes = root.kxMonitor.colorModeList ? Array.from(root.kxMonitor.colorModeList) : []
        for (const mode of modes) {
            const name = root.shortcuts.stringToColorMode(mode.displayName)
            if (name !== LvShortcutAction.ColorMode_NotSupported) {
                const shown = root.translator ? String(root.translator.colorMode(mode.displayName))
                                              : mode.displayName
                modeRows.push(root.row(LvShortcutAction.ColorMode, name,
                                       qsTr("Switch to %1").arg(shown)))
            }
        }
        add(qsTr("Color mode"), modeRows)
        if (m.inWidgets("LvVolumeWidget")) {
            add(qsTr("Volume"), [
                root.row(LvShortcutAction.Volume, LvShortcutAction.Volume_Decrease, qsTr("Decrease")),
                root.row(LvShortcutAction.Volume, LvShortcutAction.Volume_Increase, qsTr("Increase")),
                root.row(LvShortcutAction.Volume, LvShortcutAction.Volume_Mute, qsTr("Mute")),
                root.row(LvShortcutAction.Volume, LvShortcutAction.Volume_LoopAllAudioMode,
                         qsTr("Loop all Audio Mode"))
            ])
        }
        if (m.inWidgets("LvNightProtectionWidget")) {
            add(qsTr("Night Hours Protection"), [
                root.row(LvShortcutAction.NightProtection, LvShortcutAction.NightProtection_Decrease,
                         qsTr("Decrease")),
                root.row(LvShortcutAction.NightProtection, LvShortcutAction.NightProtection_Increase,
                         qsTr("Increase"))
            ])
        }
        if (m.inWidgets("LvEcoPrivacyWidget")) {
            add(qsTr("EcoPrivacy"), [
                root.row(LvShortcutAction.EcoPrivacy, LvShortcutAction.EcoPrivacy_TurnOnOff,
                         qsTr("Turn on/off"))
            ])
        }
        if (m.inWidgets("LvSmartKvmBasicWidget")) {
            add(qsTr("KVM"), [
                root.row(LvShortcutAction.KvmSwitch, LvShortcutAction.Kvm_LoopAllKvmSwitch,
                         qsTr("Loop all KVM"))
            ])
        }
        add(qsTr("Extra Copy/Paste"), [
            root.row(LvShortcutAction.ExtraCopyPaste, LvShortcutAction.ExtraCopyPaste_Copy, qsTr("Copy")),
            root.row(LvShortcutAction.ExtraCopyPaste, LvShortcutAction.ExtraCopyPaste_Paste, qsTr("Paste"))
        ])
        return groups
    }

    // The words a key button shows: the keys being pressed while it is edited, else its keys,
    // with " ! " after a combination another function uses too.
    function keyWords(title: int, name: int, revision: int): var {
        if (!root.shortcuts)
            return []
        if (root.shortcuts.modifyShortcuts && root.shortcuts.checkModifyShortcuts(title, name))
            return Array.from(root.shortcuts.displayKeyList(root.shortcuts.pressKeyName))
        let text = root.shortcuts.shortcutCombo(title, name)
        if (root.shortcuts.isShortcutDuplicated(title, name))
            text += "+ ! "
        return Array.from(root.shortcuts.displayKeyList(text))
    }

    text: qsTr("Shortcuts")
    functionSupported: root.shortcuts !== null && root.shortcuts.shortcutsEnable
    active: root.shortcuts ? root.shortcuts.active : false
    imageSource: LvImageSource {
        normal: root.image("O_btn_Shortcuts_=nor.svg")
        hovered: root.image("O_btn_Shortcuts_=hover.svg")
        checked: root.image("O_btn_Shortcuts_=active.svg")
        disabled: root.image("O_btn_Shortcuts_=disable.svg")
    }

    Connections {
        target: root.shortcuts
        ignoreUnknownSignals: true

        function onPressKeyNameChanged() {
            root.revision += 1
        }
        function onModifyShortcutsChanged() {
            root.revision += 1
        }
        function onRepeatShortcutsChanged() {
            if (root.shortcuts.repeatShortcuts)
                repeatWarning.openFor({})
        }
    }

    LvPopupLoader {
        id: repeatWarning

        objectName: "repeatWarning"
        sourceComponent: LvWarningWindow {
            widgetText: root.text
            title: qsTr("The key combination can not be used.")
            description: qsTr("This shortcut cannot be used as it is currently being used by another function.")
            onConfirmed: {
                if (root.shortcuts)
                    root.shortcuts.repeatShortcuts = false
            }
        }
    }

    LvPopupLoader {
        id: resetQuestion

        objectName: "resetQuestion"
        sourceComponent: LvSelectionWindow {
            currentTitle: qsTr("Reset All Shortcuts")
            currentText: qsTr("All shortcuts will return to their default keys.")
            onConfirmed: {
                if (!root.shortcuts)
                    return
                root.shortcuts.modifyShortcuts = false
                root.shortcuts.resetToDefaultSetting()
                root.revision += 1
            }
        }
    }

    component KeyButton: Rectangle {
        id: keyButton

        required property int title
        required property int name
        readonly property var words: root.keyWords(keyButton.title, keyButton.name, root.revision)

        width: keys.implicitWidth + 16
        height: 26
        radius: 6
        color: "#ffffff"
        border.width: 1
        border.color: root.shortcuts && root.shortcuts.modifyShortcuts
                      && root.shortcuts.checkModifyShortcuts(keyButton.title, keyButton.name)
                      && root.revision >= 0 ? root.themeColor : "#d9d9d9"

        Text {
            id: keys

            objectName: "keyText"
            anchors.centerIn: parent
            text: keyButton.words.join(" ")
            font.pixelSize: 12
            color: LvStyle.plainTextColor
        }

        TapHandler {
            onTapped: {
                if (!root.shortcuts)
                    return
                root.shortcuts.registerShortcuts(keyButton.title, keyButton.name, true)
                root.shortcuts.clearSetShortcutsName()
            }
        }
    }

    page: Component {
        LvPage {
            id: shortcutsPage

            // Built once, when the page opens.
            property var groups: []

            Component.onCompleted: shortcutsPage.groups = root.buildGroups()
            Component.onDestruction: {
                if (root.shortcuts)
                    root.shortcuts.modifyShortcuts = false
            }

            Column {
                spacing: 10
                width: 290

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                LvSwitch {
                    objectName: "shortcutsSwitch"
                    font.pixelSize: 10
                    text: root.text
                    themeColor: root.themeColor
                    checked: root.active
                    onToggled: root.setActive(checked)
                }

                Repeater {
                    model: shortcutsPage.groups

                    Column {
                        id: group

                        required property var modelData

                        objectName: "group_" + group.modelData.title
                        width: 290
                        spacing: 4
                        enabled: root.active

                        Text {
                            text: group.modelData.title
                            font.pixelSize: 13
                            font.bold: true
                            color: LvStyle.plainTextColor
                        }

                        Repeater {
                            model: group.modelData.rows

                            Item {
                                id: shortcutRow

                                required property var modelData

                                objectName: "row_" + shortcutRow.modelData.name
                                width: 290
                                height: 30

                                Text {
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: shortcutRow.modelData.label
                                    font.pixelSize: 12
                                    color: LvStyle.plainTextColor
                                }
                                KeyButton {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    title: shortcutRow.modelData.title
                                    name: shortcutRow.modelData.name
                                }
                            }
                        }

                        Text {
                            width: 290
                            visible: group.modelData.rows.length > 0
                                     && group.modelData.rows[0].title === LvShortcutAction.ExtraCopyPaste
                            text: qsTr("Supports plain text, images and files.")
                            font.pixelSize: 10
                            color: LvStyle.hintTextColor
                            wrapMode: Text.WordWrap
                        }
                    }
                }

                LvTextButton {
                    objectName: "resetAllButton"
                    text: qsTr("Reset All Shortcuts")
                    onClicked: resetQuestion.openFor({})
                }
            }
        }
    }
}
