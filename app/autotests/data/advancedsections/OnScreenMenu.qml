import QtQuick
import Lumivane.Settings

AdvancedSection {
    id: section

    property int made: 0

    objectName: "osd"
    title: "On-screen menu"
    section: AdvancedPage.SectionOsdSetting
    sourceComponent: Component {
        Item {
            implicitHeight: 20
            Component.onCompleted: section.made += 1
        }
    }
}
