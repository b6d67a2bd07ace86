import QtQuick
import Lumivane.Controls
import Lumivane.Style

// A wide widget: an image button beside its caption and an info line.
LvWidget {
    id: root

    property bool active: false
    property LvImageSource imageSource: LvImageSource {}
    readonly property alias imageButtonHovered: imageButton.hovered
    property bool imageButtonOpenPage: false
    property bool buttonPopupWindow: false
    property bool deactivateOnRemoved: false
    property alias toggleable: imageButton.enabled
    property alias indicating: imageButton.indicating
    property string infoContext
    property bool textButtonActive: false
    property bool isOneButton: false

    function setActive(state: bool) {
    }

    function openWindow() {
    }

    function openPageOrWindow() {
        if (root.buttonPopupWindow)
            root.openWindow()
        else
            root.openPage(null)
    }

    targetWidth: 204
    targetHeight: 88
    checkable: false
    onClicked: {
        if (root.textButtonActive)
            root.setActive(!root.active)
        else
            root.openPageOrWindow()
    }

    Connections {
        target: root.monitor
        ignoreUnknownSignals: true

        function onAboutToHideWidget(widget: QtObject) {
            if (widget === root && root.deactivateOnRemoved)
                root.setActive(false)
        }
    }

    WidgetImageButton {
        id: imageButton

        x: 12
        anchors.verticalCenter: parent.verticalCenter
        active: root.active
        activeColor: root.themeColor
        imageSource: root.imageSource
        onToggled: {
            if (root.imageButtonOpenPage || root.buttonPopupWindow)
                root.openPageOrWindow()
            else
                root.setActive(imageButton.checked)
        }
        onClicked: {
            if (!imageButton.checkable)
                root.openPage(null)
        }
    }

    contentItem: Item {
        Column {
            x: 12 + 40 + 8
            anchors.verticalCenter: parent.verticalCenter

            Text {
                width: 128
                height: 15
                text: root.text
                font.pixelSize: 11
                font.bold: root.hovered
                color: LvStyle.plainTextColor
                elide: Text.ElideRight
            }

            Text {
                width: 128
                text: root.infoContext
                font.pixelSize: 10
                color: LvStyle.hintTextColor
                elide: Text.ElideRight
            }
        }
    }
}
