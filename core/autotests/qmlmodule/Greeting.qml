import QtQuick

Item {
    readonly property string text: qsTr("greeting")
}
