import QtQuick
import QtQuick.Templates as T

// A vertical scroll view; its bar shows only when the content is taller than the view.
T.ScrollView {
    id: root

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    // Content scrolled away stays inside the view, off whatever stands above it.
    clip: true

    T.ScrollBar.vertical: LvScrollBar {
        parent: root
        x: root.width - width
        y: root.topPadding
        height: root.availableHeight
        visible: root.contentHeight > root.availableHeight
    }
    T.ScrollBar.horizontal: null
}
