import QtQuick
import KXPackage

// RezoZava Plus: the two modes follow the picture-in-picture or picture-by-picture windows.
RezoZavaBase {
    id: root

    plus: true
    text: qsTr("RezoZava Plus")
    functionSupported: root.rezoZava !== null && root.rezoZava.dualModePlusEnable
}
