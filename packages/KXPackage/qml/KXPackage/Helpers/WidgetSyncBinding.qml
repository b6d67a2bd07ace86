import QtQuick
import Lumivane.Widgets

// Polls a module only while its widget is on screen: the widget's monitor is the current one and
// the main window is visible. One of a widget's bindings; the widget sets it back to false.
Binding {
    id: root

    property LvWidget widget

    property: "syncEnable"
    value: root.widget !== null && root.widget.isCurrentModel && root.widget.mainWindow !== null
           && root.widget.mainWindow.visible
}
