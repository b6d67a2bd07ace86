import QtQuick

// One dot per page; tapping a dot selects its page.
Row {
    id: root

    property int count: 0
    property int currentIndex: 0

    signal triggered(int index)

    Repeater {
        model: root.count

        delegate: Item {
            id: cell

            required property int index

            width: 10
            height: 10

            Rectangle {
                anchors.centerIn: parent
                width: 3
                height: 3
                radius: 1.5
                color: cell.index === root.currentIndex ? "#d9000000" : "#1a000000"
            }

            TapHandler {
                onTapped: root.triggered(cell.index)
            }
        }
    }
}
