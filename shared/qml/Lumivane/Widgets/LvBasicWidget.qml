import QtQuick
import Lumivane.Controls
import Lumivane.Style

// A small widget: an image button over its caption.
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
    property alias imageButton: imageButton

    // Derived widgets switch their function here.
    function setActive(state: bool) {
    }

    function openWindow() {
    }

    targetWidth: 96
    targetHeight: 88
    checkable: false
    font.pixelSize: 11
    font.bold: root.hovered
    onClicked: {
        if (root.buttonPopupWindow)
            root.openWindow()
        else
            root.openPage(null)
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

        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        active: root.active
        activeColor: root.themeColor
        imageSource: root.imageSource
        onToggled: {
            if (root.imageButtonOpenPage)
                root.openPage(null)
            else
                root.setActive(imageButton.checked)
        }
        onClicked: {
            if (!imageButton.checkable)
                root.openWindow()
        }
    }

    contentItem: Item {
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8 + 40
            width: 80
            height: 32
            text: root.text
            font: root.font
            color: LvStyle.plainTextColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: root.font.pixelSize + 1
        }
    }
}
