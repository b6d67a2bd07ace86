import QtQuick
import Lumivane
import Lumivane.Tools

// The series' monitors name some colour temperatures and gamma steps in words and numbers.
PackageStringsBase {
    function colorTemperature(value: var): var {
        switch (value) {
        case LvVCPNode.ColorTemperature_6500: return qsTr("Normal")
        case LvVCPNode.ColorTemperature_9300: return qsTr("Bluish")
        case LvVCPNode.ColorTemperature_5000: return qsTr("Reddish")
        }
        return OsdTranslator.colorTemperature(value)
    }

    function gamma(value: var): var {
        switch (value) {
        case LvVCPNode.Gamma_18: return "1"
        case LvVCPNode.Gamma_20: return "2"
        case LvVCPNode.Gamma_22: return "3"
        case LvVCPNode.Gamma_24: return "4"
        case LvVCPNode.Gamma_26: return "5"
        }
        return OsdTranslator.gamma(value)
    }
}
