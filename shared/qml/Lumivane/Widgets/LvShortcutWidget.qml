import QtQuick
import Lumivane.Controls

// A shortcut: only its image, hovered or not.
LvWidget {
    id: root

    property LvImageSource imageSource: LvImageSource {}

    targetWidth: 55
    targetHeight: 48
    checkable: false

    contentItem: Item {
        Image {
            anchors.centerIn: parent
            width: 40
            height: 40
            sourceSize.width: 40
            sourceSize.height: 40
            source: root.hovered ? root.imageSource.hovered : root.imageSource.normal
        }
    }
}
