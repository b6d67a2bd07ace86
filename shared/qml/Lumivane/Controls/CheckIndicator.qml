import QtQuick

// The square mark of LvCheckBox and LvCheckDelegate: a theme-coloured fill under the picture of
// the state. Enabled follows the control it sits in.
Item {
    id: root

    property int checkState: Qt.Unchecked
    property color themeColor

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: root.themeColor
        visible: root.enabled && root.checkState !== Qt.Unchecked
    }

    Image {
        anchors.fill: parent
        sourceSize.width: width
        sourceSize.height: height
        source: {
            const base = "qrc:/images/shared/"
            if (root.checkState === Qt.Checked)
                return base + (root.enabled ? "Checkbox_check.svg" : "Checkbox_check_dis.svg")
            if (root.checkState === Qt.PartiallyChecked)
                return base + (root.enabled ? "Checkbox_intermediate.svg"
                                            : "Checkbox_intermediate_dis.svg")
            return base + (root.enabled ? "Checkbox_non.svg" : "Checkbox_disable.svg")
        }
    }
}
