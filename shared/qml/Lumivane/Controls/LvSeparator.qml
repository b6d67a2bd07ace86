import QtQuick

// A one-pixel line in one of three strengths.
Rectangle {
    id: root

    enum SeparatorStyle {
        SeparatorStyleThin,
        SeparatorStyleLight,
        SeparatorStyleHeavy
    }

    property int style: LvSeparator.SeparatorStyleLight

    implicitWidth: 100
    implicitHeight: 1
    color: root.style === LvSeparator.SeparatorStyleThin ? "#0d000000"
           : root.style === LvSeparator.SeparatorStyleHeavy ? "#47000000" : "#1a000000"
}
