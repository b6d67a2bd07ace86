import QtQuick
import QtQuick.Window

Window {
    visible: true
    width: 100
    height: 100

    Timer {
        interval: 0
        running: true
        onTriggered: Qt.quit()
    }
}
