import QtQuick
import QtQuick.Templates as T

// A button drawn by an image per state.
T.AbstractButton {
    id: root

    property LvImageSource imageSource: LvImageSource {}
    property int fillMode: Image.Stretch
    // An indicating button keeps its images while disabled.
    property bool indicating: false

    readonly property url currentImage: {
        const images = root.imageSource
        if (!images)
            return ""
        if (root.checked)
            return root.enabled ? images.checked : images.disabledChecked
        if (!root.enabled && !root.indicating)
            return images.disabled
        if (root.pressed)
            return images.pressed
        if (root.hovered)
            return images.hovered
        return images.normal
    }

    hoverEnabled: true
    implicitWidth: 40
    implicitHeight: 40

    contentItem: Image {
        source: root.currentImage
        fillMode: root.fillMode
        // Drawn at the button's size when stretched, so that an SVG stays sharp.
        sourceSize.width: root.fillMode === Image.Stretch ? root.width : -1
        sourceSize.height: root.fillMode === Image.Stretch ? root.height : -1
    }
}
