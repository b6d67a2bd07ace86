import QtQuick

// Items of a model laid out in a flow.
Flow {
    id: root

    property alias model: repeater.model
    property alias delegate: repeater.delegate
    readonly property alias count: repeater.count

    function itemAt(index: int): Item {
        return repeater.itemAt(index)
    }

    spacing: 8.5

    Repeater {
        id: repeater
    }
}
