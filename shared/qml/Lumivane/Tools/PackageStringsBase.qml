import QtQuick

// A package's strings object: every text goes to OsdTranslator. A package derives its own and
// overrides what its monitors name differently.
QtObject {
    function colorMode(mode: var): var { return OsdTranslator.colorMode(mode) }
    function rezoZavaMode(mode: var): var { return OsdTranslator.colorMode(mode) }
    function gamma(value: var): var { return OsdTranslator.gamma(value) }
    function colorTemperature(value: var): var { return OsdTranslator.colorTemperature(value) }
    function gamut(value: var): var { return OsdTranslator.gamut(value) }
    function inputSource(source: var): var { return OsdTranslator.inputSource(source) }
    function audioMode(mode: var): var { return OsdTranslator.audioMode(mode) }
    function language(language: var): var { return OsdTranslator.language(language) }
    function displayMode(displayMode: var): var { return OsdTranslator.displayMode(displayMode) }
    function zpr(value: var): var { return OsdTranslator.zpr(value) }
    function autoPowerOff(value: var): var { return OsdTranslator.autoPowerOff(value) }
    function usbcConfiguration(value: var): var { return OsdTranslator.usbcConfiguration(value) }
    function rgbPcRange(value: var): var { return OsdTranslator.rgbPcRange(value) }
    function quickInputAutoScan(value: var): var { return OsdTranslator.quickInputAutoScan(value) }
    function capletKey(key: var): var { return OsdTranslator.capletKey(key) }
    function capletCategory(category: var): var { return OsdTranslator.capletCategory(category) }
    function capletOption(category: var, option: var): var {
        return OsdTranslator.capletOption(category, option)
    }
}
