import QtQuick
import Lumivane

// What the preference page shows for one widget: a title, a description and the entries, each
// with title, description, visibility and the property it switches ("targetProperty"); optional
// "titleControl", "extraComp" and "controlEnable".
QtObject {
    property string title
    property string description
    property LvMonitorModel monitor
    property var model: []
}
