import QtQuick
import QtQuick.Window

// Closes itself, then ends the program with 3: had closing ended it, the exit code would be 0.
Window {
    id: root

    visible: true
    width: 100
    height: 100

    Timer {
        interval: 0
        running: true
        onTriggered: {
            root.close()
            exitTimer.start()
        }
    }

    Timer {
        id: exitTimer

        interval: 0
        onTriggered: Qt.exit(3)
    }
}
