import QtQuick
import Lumivane
import Lumivane.Style

// One section of the Advanced page, made by a package for a monitor. Hidden while any entry of
// its requirements is false; its content exists only while it is shown.
Column {
    id: root

    required property string title
    required property int section
    required property Component sourceComponent
    required property LvMonitorModel monitor
    property var requirements: []
    readonly property QtObject translator: root.monitor && root.monitor.package
                                           ? root.monitor.package.translator : null
    readonly property bool requirementsMet: Array.from(root.requirements).every(entry => !!entry)
    readonly property alias content: contentLoader.item

    visible: root.requirementsMet
    spacing: 8

    Text {
        width: root.width
        text: root.title
        font.pixelSize: 14
        font.bold: true
        color: LvStyle.settingTitleTextColor
        wrapMode: Text.WordWrap
    }

    Loader {
        id: contentLoader

        width: root.width
        active: root.visible
        sourceComponent: root.sourceComponent
    }
}
