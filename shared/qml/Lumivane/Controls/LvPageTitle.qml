import QtQuick
import Lumivane.Style

// A back arrow and the page's title; both close the page that holds it.
Item {
    id: pageTitle

    property string title
    // The page whose closePageRequested a tap emits; by default the page that holds the title.
    property var page: null

    function close() {
        let target = pageTitle.page
        for (let item = pageTitle.parent; !target && item; item = item.parent) {
            if (typeof item.closePageRequested === "function")
                target = item
        }
        if (target)
            target.closePageRequested()
    }

    implicitWidth: titleRow.implicitWidth
    implicitHeight: Math.max(20, titleText.implicitHeight)

    Row {
        id: titleRow

        spacing: 4

        Image {
            objectName: "backArrow"
            width: 20
            height: 20
            sourceSize.width: 20
            sourceSize.height: 20
            source: backArea.pressed ? "qrc:/images/shared/left_arrow_pressed.svg"
                    : backArea.hovered ? "qrc:/images/shared/left_arrow_hover.svg"
                    : "qrc:/images/shared/left_arrow_normal.svg"
        }

        Text {
            id: titleText

            anchors.verticalCenter: parent.verticalCenter
            text: pageTitle.title
            font.pixelSize: 10
            font.weight: Font.Light
            color: LvStyle.titleTextColor
        }
    }

    HoverHandler {
        id: backArea

        readonly property bool pressed: backTap.pressed
    }

    TapHandler {
        id: backTap

        onTapped: pageTitle.close()
    }
}
