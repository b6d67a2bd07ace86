import QtQuick
import QtQuick.Window

Window {
    visible: true
    width: 100
    height: 100 +
}
