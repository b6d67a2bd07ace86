import QtQuick

// Tells that a function is not available in the current mode.
LvWindow {
    id: root

    property string widgetText
    property string title: qsTr("%1 is not supported.").arg(root.widgetText)
    property string description: qsTr("%1 is not supported in this Mode. Please check your system settings to enable this function.").arg(root.widgetText)

    signal confirmed()

    contentComp: Column {
        width: 260
        padding: 16
        spacing: 8

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            sourceSize.width: 64
            sourceSize.height: 64
            source: "qrc:/images/shared/warning.svg"
        }

        Text {
            width: 228
            text: root.title
            font.pixelSize: 13
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        Text {
            width: 228
            text: root.description
            font.pixelSize: 10
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        LvTextButton {
            width: 228
            text: qsTr("Ok")
            onClicked: {
                root.confirmed()
                root.closeWindow()
            }
        }
    }
}
