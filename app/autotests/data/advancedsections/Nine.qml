import QtQuick
import Lumivane.Settings

// A number outside the page's enumeration, shown only while its requirement holds.
AdvancedSection {
    id: section

    property int made: 0
    property bool allowed: false

    objectName: "nine"
    title: "Nine"
    section: 9
    requirements: [section.allowed]
    sourceComponent: Component {
        Item {
            implicitHeight: 20
            Component.onCompleted: section.made += 1
        }
    }
}
