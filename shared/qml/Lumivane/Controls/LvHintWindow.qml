import QtQuick
import QtQuick.Window
import Lumivane.Style

// Declared inside an item, the window takes that item's window as its transient parent.
// A small window with a title, a description whose links open in the browser, and optional
// content below.
LvWindow {
    id: root

    property string titleText
    property string descriptionText
    property Component extraContent

    showCloseButton: true
    contentComp: Column {
        width: 360
        padding: 16
        spacing: 8

        Text {
            width: 360 - 32
            text: root.titleText
            font.pixelSize: 13
            font.bold: true
            color: LvStyle.titleTextColor
            wrapMode: Text.WordWrap
        }

        Text {
            width: 360 - 32
            text: root.descriptionText
            font.pixelSize: 10
            linkColor: LvStyle.settingLinkTextColor
            wrapMode: Text.WordWrap
            onLinkActivated: link => Qt.openUrlExternally(link)
        }

        Loader {
            sourceComponent: root.extraContent
        }
    }
}
