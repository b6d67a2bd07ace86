import QtQml
import Lumivane

// Brackets one visit of a widget's page: the module's values are noted when the page is made and
// the changes reported when it goes.
QtObject {
    id: root

    property LvModule module

    Component.onCompleted: {
        if (root.module)
            root.module.takePropertySnapshot()
    }
    Component.onDestruction: {
        if (root.module)
            root.module.fireUpdateSettingEvent()
    }
}
