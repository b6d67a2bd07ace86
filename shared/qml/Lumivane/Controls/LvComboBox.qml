import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// A drop-down list. Entries are plain values, or objects read by textRole and valueRole; texts
// pass through translateFunction unless they were made by generateRoles, which translated them.
T.ComboBox {
    id: root

    property int horizontalAlignment: Text.AlignLeft
    property int verticalAlignment: Text.AlignVCenter
    property color borderColor: "#1a000000"
    property color backgroundColor: "#ffffff"
    property color textColor: LvStyle.plainTextColor
    // The rows' text on the list's white background; a box drawn on a dark colour keeps it dark.
    property color popupTextColor: root.textColor
    property color disabledTextColor: LvStyle.disabledTextColor
    property color hightLightColor: LvStyle.mainThemeColor
    property real radius: root.height / 4
    property real indicatorWidth: 16
    property real indicatorHeight: 18
    property string placeholderText
    property Component popupFooter
    property var translateFunction: text => text
    property var enabledFunction: (entry, index) => true
    property var highLightFunction: (entry, index) => false
    property string extraInfo
    property var showExtraInfoFunction: (entry, index) => false
    readonly property string generatedTextRole: "textRole"
    readonly property string generatedValueRole: "valueRole"
    readonly property bool hasChoice: root.count > 1
    readonly property int rowHeight: 26
    readonly property real popupPadding: 5.3
    // The open list with every row shown, without its footer: a page keeps that much room below
    // the box so that the list needs no scrolling.
    readonly property real fullListHeight: root.count * root.rowHeight + 2 * root.popupPadding

    // The entry at the index as the model holds it: an array element (JS arrays and the lists
    // C++ hands over: strings, numbers, objects), a model's get, the index of a number model,
    // or, for an item model, its role values read through the list.
    function entryAt(index: int): var {
        const model = root.model
        if (index < 0 || model === undefined || model === null)
            return undefined
        if (typeof model === "number")
            return index < model ? index : undefined
        if (typeof model.get === "function")
            return index < root.count ? model.get(index) : undefined
        if (typeof model.length === "number")
            return index < model.length ? model[index] : undefined
        if (index >= root.count)
            return undefined
        if (root.textRole === "" && root.valueRole === "")
            return root.textAt(index)
        const entry = {}
        if (root.textRole !== "")
            entry[root.textRole] = root.textAt(index)
        if (root.valueRole !== "")
            entry[root.valueRole] = root.valueAt(index)
        return entry
    }

    function entryText(index: int): string {
        const entry = root.entryAt(index)
        if (entry === undefined)
            return ""
        // A null entry is a choice too ("None"): only the translate function can name it.
        const raw = root.textRole !== "" && entry !== null && typeof entry === "object" ? entry[root.textRole]
                                                                                       : entry
        if (root.textRole === root.generatedTextRole)
            return raw === null ? "" : String(raw)
        const translate = root.translateFunction
        const text = translate(raw)
        return text === null || text === undefined ? "" : String(text)
    }

    function entryValue(entry: var): var {
        if (entry !== null && typeof entry === "object" && root.valueRole !== "")
            return entry[root.valueRole]
        return entry
    }

    // Exact comparison, with the entry itself and with its value and text roles.
    function indexOfValue(target: var): int {
        for (let i = 0; i < root.count; ++i) {
            const entry = root.entryAt(i)
            if (entry === target || root.entryValue(entry) === target)
                return i
        }
        return -1
    }

    function find(target: var): int {
        for (let i = 0; i < root.count; ++i) {
            const entry = root.entryAt(i)
            if (entry === target)
                return i
            if (entry !== null && typeof entry === "object"
                    && root.textRole !== "" && entry[root.textRole] === target)
                return i
        }
        return -1
    }

    // Entries holding the translated text and the value under the generated roles.
    function generateRoles(model: var): var {
        const entries = []
        for (let i = 0; i < model.length; ++i) {
            const entry = {}
            entry[root.generatedTextRole] = root.translateFunction(model[i])
            entry[root.generatedValueRole] = model[i]
            entries.push(entry)
        }
        return entries
    }

    enabled: root.hasChoice
    hoverEnabled: true
    font.pixelSize: 13
    spacing: 4
    implicitWidth: 160
    implicitHeight: 30
    leftPadding: 8
    rightPadding: 8 + (root.hasChoice ? root.indicatorWidth + root.spacing : 0)
    displayText: root.count > 0 && root.currentIndex >= 0 ? root.entryText(root.currentIndex)
                                                          : root.placeholderText

    contentItem: Loader {
        sourceComponent: root.implicitContentWidthPolicy === T.ComboBox.ContentItemImplicitWidth
                         ? plainText : readOnlyInput

        Component {
            id: plainText

            Text {
                text: root.displayText
                font: root.font
                color: !root.enabled && root.hasChoice ? root.disabledTextColor
                       : root.highLightFunction(root.entryAt(root.currentIndex), root.currentIndex)
                         ? root.hightLightColor : root.textColor
                horizontalAlignment: root.horizontalAlignment
                verticalAlignment: root.verticalAlignment
                elide: Text.ElideRight
            }
        }

        Component {
            id: readOnlyInput

            TextInput {
                text: root.displayText
                font: root.font
                readOnly: true
                color: root.highLightFunction(root.entryAt(root.currentIndex), root.currentIndex)
                       ? root.hightLightColor : root.textColor
                horizontalAlignment: root.horizontalAlignment
                verticalAlignment: root.verticalAlignment
                clip: true
            }
        }
    }

    indicator: Image {
        x: root.width - width - 8
        y: (root.height - height) / 2
        width: root.indicatorWidth
        height: root.indicatorHeight
        sourceSize.width: width
        sourceSize.height: height
        visible: root.hasChoice
        source: root.pressed || root.popup.visible ? "qrc:/images/shared/pp_btn_=pp_btn_6.svg"
                : root.hovered ? "qrc:/images/shared/pp_btn_=hover-2.svg"
                : "qrc:/images/shared/pp_btn_=Normal2.svg"
    }

    background: Rectangle {
        radius: root.radius
        color: root.backgroundColor
        border.width: 0.5
        border.color: root.borderColor
        visible: root.hovered || root.popup.visible
    }

    delegate: T.ItemDelegate {
        id: row

        required property int index

        readonly property bool rowEnabled: root.enabledFunction(root.entryAt(row.index), row.index)
        readonly property bool lit: row.hovered || row.pressed

        width: ListView.view ? ListView.view.width : implicitWidth
        implicitWidth: rowText.implicitWidth + 40
        implicitHeight: root.rowHeight
        enabled: row.rowEnabled
        hoverEnabled: true
        leftPadding: 24
        rightPadding: 8
        highlighted: root.highlightedIndex === row.index

        Image {
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            sourceSize.width: 16
            sourceSize.height: 16
            visible: root.currentIndex === row.index
            source: !row.rowEnabled ? "qrc:/images/shared/ico-check=disable.svg"
                    : row.lit ? "qrc:/images/shared/ico-check=HL.svg"
                    : "qrc:/images/shared/ico-check=Enable.svg"
        }

        contentItem: Text {
            id: rowText

            text: root.entryText(row.index)
                  + (root.showExtraInfoFunction(root.entryAt(row.index), row.index)
                     ? root.extraInfo : "")
            font: root.font
            color: !row.rowEnabled ? "#e9e9e9" : row.lit ? "#ffffff" : root.popupTextColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        background: Rectangle {
            radius: 4
            color: row.lit && row.rowEnabled ? root.hightLightColor : "transparent"
        }
    }

    popup: T.Popup {
        y: root.height
        width: Math.max(root.width, list.contentItem.childrenRect.width + 2 * padding)
        implicitHeight: Math.min(contentItem.implicitHeight + 2 * padding,
                                 root.Window.window ? root.Window.window.height : 400)
        // Inside the window: a list without room below moves up rather than being cut off.
        margins: 0
        padding: root.popupPadding

        contentItem: Column {
            ListView {
                id: list

                width: parent.width
                implicitHeight: contentHeight
                height: Math.min(contentHeight, root.Window.window ? root.Window.window.height - 20 : 400)
                clip: true
                model: root.delegateModel
                currentIndex: root.highlightedIndex
            }

            Loader {
                width: parent.width
                sourceComponent: root.popupFooter
            }
        }

        background: Rectangle {
            radius: 5
            color: "#ffffff"
            border.width: 1
            border.color: "#0f000000"
        }
    }
}
