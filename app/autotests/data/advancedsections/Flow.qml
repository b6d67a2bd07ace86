import QtQuick
import Lumivane.Settings

AdvancedSection {
    id: section

    property int made: 0

    objectName: "flow"
    title: "Flow"
    section: AdvancedPage.SectionFlow
    sourceComponent: Component {
        Item {
            implicitHeight: 20
            Component.onCompleted: section.made += 1
        }
    }
}
