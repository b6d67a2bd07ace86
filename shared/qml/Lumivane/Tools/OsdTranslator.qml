pragma Singleton
import QtQuick
import Lumivane

// Display texts of the values that a monitor's schema and on-screen menu use. Keys match the
// schema texts exactly; a value that is not listed comes back unchanged.
QtObject {
    id: osd

    // Own keys only, so that names such as "toString" stay values.
    function pick(table: var, key: var): var {
        return table.hasOwnProperty(key) ? table[key] : key
    }

    function colorMode(mode: var): var {
        return osd.pick({
            "sRGB": qsTr("sRGB"),
            "Rec.709": qsTr("Rec.709"),
            "Display-P3": qsTr("Display P3"),
            "DCI-P3": qsTr("DCI-P3"),
            "Standard": qsTr("Standard"),
            "Adobe RGB": qsTr("Adobe RGB"),
            "Folia": qsTr("Folia"),
            "DICOM": qsTr("DICOM"),
            "User": qsTr("User"),
            "Animation": qsTr("Animation"),
            "CAD/CAM": qsTr("CAD/CAM"),
            "Darkroom": qsTr("Darkroom"),
            "ePaper": qsTr("ePaper"),
            "HDR": qsTr("HDR"),
            "Eco": qsTr("ECO"),
            "Low Blue Light": qsTr("Low Blue Light"),
            "Multimedia": qsTr("Multimedia"),
            "Web surfing": qsTr("Web Surfing"),
            "Office": qsTr("Office"),
            "Reading": qsTr("Reading"),
            "B+W Level 1": qsTr("B+W Level 1"),
            "B+W Level 2": qsTr("B+W Level 2"),
            "B+W Level 3": qsTr("B+W Level 3"),
            "Coding": qsTr("Coding"),
            "Coding - Light Theme": qsTr("Coding - Light Theme"),
            "Coding - Dark Theme": qsTr("Coding - Dark Theme"),
            "Coding - Paper Color": qsTr("Coding - Paper Color"),
            "Cinema": qsTr("Cinema"),
            "Game": qsTr("Game"),
            "User1": qsTr("User 1"),
            "User2": qsTr("User 2"),
            "Cinema Lumex": qsTr("Cinema Lumex"),
            "Game Lumex": qsTr("Game Lumex"),
            "Calibration1": qsTr("Calibration 1"),
            "Calibration2": qsTr("Calibration 2"),
            "Calibration3": qsTr("Calibration 3"),
            "HDR-HDR10": qsTr("HDR-HDR10"),
            "HDR-HLG": qsTr("HDR-HLG")
        }, mode)
    }

    function gamma(value: var): var {
        switch (value) {
        case LvVCPNode.Gamma_16: return "1.6"
        case LvVCPNode.Gamma_18: return "1.8"
        case LvVCPNode.Gamma_20: return "2.0"
        case LvVCPNode.Gamma_sRGB: return qsTr("sRGB")
        case LvVCPNode.Gamma_22: return "2.2"
        case LvVCPNode.Gamma_24: return "2.4"
        case LvVCPNode.Gamma_26: return "2.6"
        }
        return value
    }

    function colorTemperature(value: var): var {
        switch (value) {
        case LvVCPNode.ColorTemperature_6500: return "6500K"
        case LvVCPNode.ColorTemperature_9300: return "9300K"
        case LvVCPNode.ColorTemperature_5000: return "5000K"
        case LvVCPNode.ColorTemperature_UserDefine: return qsTr("User Define")
        }
        return value
    }

    function gamut(value: var): var {
        switch (value) {
        case LvVCPNode.Gamut_sRGB: return qsTr("sRGB")
        case LvVCPNode.Gamut_AdobeRGB: return qsTr("Adobe RGB")
        case LvVCPNode.Gamut_Native: return qsTr("Native")
        case LvVCPNode.Gamut_DCIP3: return qsTr("DCI-P3")
        case LvVCPNode.Gamut_Rec709: return qsTr("Rec.709")
        case LvVCPNode.Gamut_Rec2020: return qsTr("Rec.2020")
        }
        return value
    }

    function inputSource(source: var): var {
        return osd.pick({
            "D-Sub": qsTr("D-Sub"),
            "DVI": qsTr("DVI"),
            "DisplayPort": qsTr("DisplayPort"),
            "Mini DisplayPort": qsTr("Mini DisplayPort"),
            "HDMI": qsTr("HDMI"),
            "HDMI1": qsTr("HDMI-1"),
            "HDMI2": qsTr("HDMI-2"),
            "HDMI3": qsTr("HDMI-3"),
            "USB-C": qsTr("USB-C"),
            "USB-C1": qsTr("USB-C 1"),
            "USB-C2": qsTr("USB-C 2"),
            "Thunderbolt3": qsTr("Thunderbolt 3"),
            "Thunderbolt4": qsTr("Thunderbolt 4")
        }, source)
    }

    function audioMode(mode: var): var {
        return osd.pick({
            "Standard": qsTr("Standard"),
            "Dialogue": qsTr("Dialogue"),
            "Music": qsTr("Music"),
            "Cinema": qsTr("Cinema"),
            "Game": qsTr("Game"),
            "Studio": qsTr("Studio"),
            "User": qsTr("User")
        }, mode)
    }

    // Each language in its own language: never translated.
    function language(language: var): var {
        return osd.pick({
            "TraditionalChinese": "繁體中文",
            "English": "English",
            "French": "Français",
            "German": "Deutsch",
            "Italian": "Italiano",
            "Japanese": "日本語",
            "Korean": "한국어",
            "Russian": "Русский",
            "Spanish": "Español",
            "Swedish": "Svenska",
            "SimplifiedChinese": "简体中文",
            "Portuguese": "Português",
            "Arabic": "العربية",
            "Czech": "Česky",
            "Dutch": "Nederlands",
            "Polish": "Polski",
            "Hungarian": "Magyar",
            "Romanian": "Română",
            "Ukrainian": "Українська",
            "Bulgarian": "Български",
            "Greek": "Ελληνικά",
            "Czechia": "Čeština",
            "Croatia": "Hrvatski"
        }, language)
    }

    function displayMode(displayMode: var): var {
        return osd.pick({
            "Full": qsTr("Full"),
            "Aspect": qsTr("Aspect"),
            "Square": qsTr("1:1")
        }, displayMode)
    }

    function zpr(value: var): var {
        return osd.pick({
            "Off": qsTr("Off"),
            "High": qsTr("High"),
            "Premium": qsTr("Premium")
        }, value)
    }

    function autoPowerOff(value: var): var {
        return osd.pick({
            "Off": qsTr("Off"),
            "10min": qsTr("10 min."),
            "20min": qsTr("20 min."),
            "30min": qsTr("30 min.")
        }, value)
    }

    function usbcConfiguration(value: var): var {
        return osd.pick({
            "USB2.0": qsTr("USB 2.0"),
            "USB3.2Gen1": qsTr("USB 3.2 Gen1"),
            "USB3.2Gen2": qsTr("USB 3.2 Gen2")
        }, value)
    }

    function rgbPcRange(value: var): var {
        return osd.pick({
            "AutoDetect": qsTr("Auto Detect"),
            "Full": qsTr("%1 (0-255)").arg(qsTr("Full")),
            "Limited": qsTr("%1 (16-235)").arg(qsTr("Limited"))
        }, value)
    }

    function quickInputAutoScan(value: var): var {
        return osd.pick({
            "Short": qsTr("Short"),
            "Standard": qsTr("Standard")
        }, value)
    }

    function capletKey(key: var): var {
        return osd.pick({
            "Shortcut123": qsTr("Shortcut 1, 2, 3"),
            "Looping": qsTr("Looping Key"),
            "Dial": qsTr("Dial"),
            "Channel": qsTr("IR Channel Setting")
        }, key)
    }

    function capletCategory(category: var): var {
        return osd.pick({
            "ColorMode": qsTr("Color Mode"),
            "Input": qsTr("Input"),
            "RezoZava": qsTr("RezoZava"),
            "KvmSwitch": qsTr("KVM Switch"),
            "AudioMode": qsTr("Audio Mode"),
            "Application": qsTr("Application"),
            "Mute": qsTr("Mute"),
            "MainMenu": qsTr("Main Menu"),
            "Brightness": qsTr("Brightness"),
            "Contrast": qsTr("Contrast"),
            "Volume": qsTr("Volume")
        }, category)
    }

    function capletOption(category: var, option: var): var {
        return option
    }
}
