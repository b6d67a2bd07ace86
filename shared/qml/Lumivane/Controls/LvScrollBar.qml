import QtQuick
import QtQuick.Templates as T

// A slim scroll bar, always shown; its handle never leaves the track.
T.ScrollBar {
    id: root

    implicitWidth: root.vertical ? 12 : 100
    implicitHeight: root.vertical ? 100 : 12
    leftPadding: root.vertical ? 4 : 10
    rightPadding: root.vertical ? 4 : 10
    topPadding: root.vertical ? 10 : 4
    bottomPadding: root.vertical ? 10 : 4
    policy: T.ScrollBar.AlwaysOn
    minimumSize: 0.1
    onPositionChanged: {
        const limit = Math.max(0, 1 - root.size)
        if (root.position < 0)
            root.position = 0
        else if (root.position > limit)
            root.position = limit
    }

    contentItem: Rectangle {
        implicitWidth: 4
        implicitHeight: 4
        radius: 2
        color: "#47000000"
        border.width: 1
        border.color: "#ccffffff"
    }
}
