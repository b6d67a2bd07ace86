import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// A page of the main window: its content with paddings on a light background.
T.Page {
    id: root

    property color backgroundColor: "#ccffffff"
    readonly property size pageSize: Qt.size(root.contentWidth, root.contentHeight)
    property real paddings: 10
    property Component subPage

    signal closePageRequested()

    // A back arrow and the page's title; both close the page.
    component PageTitle: LvPageTitle { }

    // The extent of the shown content, from its items' own sizes: a column given a width reports
    // a smaller implicit one.
    function childrenExtent(horizontal: bool): real {
        let extent = 0
        // A page with a header sizes itself the common way (its header follows its width).
        if (root.header)
            return extent
        const children = root.contentChildren
        for (let i = 0; i < children.length; ++i) {
            const child = children[i]
            if (child.visible)
                extent = Math.max(extent, horizontal ? child.x + child.width : child.y + child.height)
        }
        return extent
    }

    // Sized by its content and paddings, as the window that shows it is sized by the page.
    implicitWidth: Math.max(root.implicitBackgroundWidth + root.leftInset + root.rightInset,
                            Math.max(root.contentWidth, root.childrenExtent(true))
                            + root.leftPadding + root.rightPadding)
    implicitHeight: Math.max(root.implicitBackgroundHeight + root.topInset + root.bottomInset,
                             Math.max(root.contentHeight, root.childrenExtent(false))
                             + root.topPadding + root.bottomPadding)
    padding: root.paddings
    horizontalPadding: root.paddings
    verticalPadding: root.paddings

    background: Rectangle {
        color: root.backgroundColor
    }
}
