import QtQuick
import QtQuick.Window

// A window that stays until the program is ended.
Window {
    visible: true
    width: 100
    height: 100
}
