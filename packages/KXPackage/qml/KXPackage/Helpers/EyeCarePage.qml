import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import KXPackage

// A widget's page: its title (the page's own) over a column of controls. With a module set, one visit of the page
// is reported as the module's setting change.
LvPage {
    id: root

    // The module whose changes the visit reports; none when null.
    property LvModule eventModule: null
    default property alias content: column.data

    paddings: 16

    SettingEvents {
        module: root.eventModule
    }

    Column {
        id: column

        width: 270
        spacing: 10

        LvPageTitle {
            objectName: "pageTitle"
            title: root.title
        }
    }
}
