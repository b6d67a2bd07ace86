import QtQuick
import QtQuick.Templates as T

// A popup on a white rounded background.
T.Popup {
    id: root

    property real radius: 10
    // For the window that holds the popup.
    property bool showCloseButton: false

    // What a close from outside the popup does.
    function closeExternally() {
        root.close()
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    background: Rectangle {
        radius: root.radius
        color: "#ffffff"
    }
}
