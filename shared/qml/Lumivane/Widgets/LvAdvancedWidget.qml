import QtQuick
import Lumivane.Controls

// A small widget whose image and caption act as one button, or that opens a popup window.
LvBasicWidget {
    id: root

    property LvPopupLoader popupWindow
    property bool isOneButton: true
    property LvImageSource widgetImage: LvImageSource {}

    buttonPopupWindow: root.popupWindow !== null
    hoverEnabled: root.enabled && root.popupWindow === null
    imageSource: LvImageSource {
        readonly property bool allDisabled: root.isOneButton && root.popupWindow !== null
        readonly property url hoverAware: root.isOneButton && root.popupWindow === null
                                          && root.hovered ? root.widgetImage.hovered
                                                          : root.widgetImage.normal

        normal: allDisabled ? root.widgetImage.disabled : hoverAware
        hovered: allDisabled ? root.widgetImage.disabled : root.widgetImage.hovered
        pressed: allDisabled ? root.widgetImage.disabled : root.widgetImage.pressed
        checked: allDisabled ? root.widgetImage.disabled : root.widgetImage.checked
        disabled: root.widgetImage.disabled
        disabledChecked: root.widgetImage.disabledChecked
    }

    function openWindow() {
        if (root.popupWindow)
            root.popupWindow.openFor({})
    }
}
