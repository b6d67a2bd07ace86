import QtQuick
import KXPackage

// RezoZava: the monitor's mode on the left, the dual mode on the right.
RezoZavaBase {
    id: root

    text: qsTr("RezoZava")
    functionSupported: root.rezoZava !== null && root.rezoZava.dualModeEnable
}
