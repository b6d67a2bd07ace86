import QtQuick
import Lumivane
import Lumivane.Style

// Edits one key of the monitor's desk controller: the category from a list, then its options.
Item {
    id: root

    required property string title
    required property string categoryDescriptor
    required property var controllerKey
    required property var monitor
    required property url imageSource
    property url imageSourceHighlighted
    // Offers currentOptions and adjusted, optionally reset().
    property Component optionsComponent
    property Component footerComponent

    readonly property QtObject translator: root.monitor && root.monitor.package
                                           ? root.monitor.package.translator : null
    readonly property var keySetting: {
        const caplet = root.monitor ? root.monitor.caplet : null
        const settings = caplet ? caplet.keySettings : null
        if (settings) {
            for (let i = 0; i < settings.length; ++i) {
                if (settings[i] && settings[i].key === root.controllerKey)
                    return settings[i]
            }
        }
        return null
    }
    readonly property bool adjustable: root.keySetting !== null
    readonly property var options: optionsLoader.item
    readonly property string currentCategory: categoryBox.currentValue ?? ""
    readonly property var currentOptions: root.options && root.options.currentOptions !== undefined
                                          ? root.options.currentOptions : [root.currentCategory]
    readonly property bool adjusted: root.keySetting !== null
                                     && (root.currentCategory !== root.keySetting.category
                                         || (root.options !== null && root.options.adjusted === true))
    readonly property bool applicable: root.adjustable && root.adjusted
    property bool highlighted: false

    function apply() {
        if (!root.keySetting)
            return
        root.keySetting.apply(root.currentCategory, root.currentOptions)
        root.highlighted = true
        LvContext.postLater(root, 100, function() {
            root.highlighted = false
        })
    }

    function resetPage() {
        if (root.keySetting) {
            root.keySetting.categoryChanged()
            root.keySetting.valuesChanged()
        }
        if (root.options && typeof root.options.reset === "function")
            root.options.reset()
    }

    implicitWidth: 600
    implicitHeight: column.implicitHeight

    Column {
        id: column

        width: parent.width
        spacing: 12

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignRight
            text: root.monitor ? root.monitor.nickName : ""
            font.pixelSize: 10
            font.weight: Font.Light
        }

        Row {
            spacing: 16

            Image {
                width: 240
                height: 240
                fillMode: Image.PreserveAspectFit
                source: root.highlighted && String(root.imageSourceHighlighted) !== ""
                        ? root.imageSourceHighlighted : root.imageSource
            }

            Column {
                spacing: 8

                Text {
                    text: root.categoryDescriptor
                    font.pixelSize: 13
                    color: LvStyle.labelTextColor
                }

                LvComboBox {
                    id: categoryBox

                    width: 335
                    height: 30
                    model: root.keySetting ? root.keySetting.categories : []
                    translateFunction: text => root.translator
                                               ? root.translator.capletCategory(text) : text
                }

                Loader {
                    id: optionsLoader

                    sourceComponent: root.optionsComponent
                }
            }
        }

        LvSeparator {
            width: parent.width
        }

        Loader {
            width: parent.width
            sourceComponent: root.footerComponent
        }
    }
}
