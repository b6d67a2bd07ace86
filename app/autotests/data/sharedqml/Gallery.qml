import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Effects
import Lumivane.Style
import Lumivane.Tools
import Lumivane.Widgets

// One row per type of the five shared modules, drawn in the test's host window; each window
// type is opened with openFor and closed again.
Flow {
    id: gallery

    required property LvMonitorModel monitor
    property var shown: []
    readonly property int expected: 56
    property bool windowsOpenedAndClosed: false

    function mark(name) {
        if (gallery.shown.indexOf(name) < 0)
            gallery.shown = gallery.shown.concat([name])
    }

    width: 1200
    spacing: 6

    component Cell: Column {
        id: cell

        required property string name
        default property alias content: holder.data

        Component.onCompleted: gallery.mark(cell.name)

        Text {
            text: cell.name
            font.pixelSize: 9
        }
        Item {
            id: holder

            width: childrenRect.width
            height: childrenRect.height
        }
    }

    // Style and tools: what they give, as text
    Cell { name: "LvStyle"; Text { text: LvStyle.plainTextColor; color: LvStyle.mainThemeColor } }
    Cell { name: "LvColor"; Rectangle { width: 20; height: 20; color: LvColor.darker(LvColor._macBlue100) } }
    Cell { name: "LvControlPalette"; Rectangle { width: 20; height: 20; color: LvStyle.controlPalette.bgMainBtnPrimaryActive } }
    Cell { name: "LvThemePalette"; Rectangle { width: 20; height: 20; color: LvStyle.mainThemePalette.seriesHover } }
    Cell { name: "OsdTranslator"; Text { text: OsdTranslator.rgbPcRange("Full") } }
    Cell { name: "ActionString"; Text { text: ActionString.actionName(LvFlowAction.Flow, gallery.monitor) } }
    Cell { name: "PackageStringsBase"; Text { text: strings.colorMode("Web surfing"); readonly property PackageStringsBase strings: PackageStringsBase {} } }

    // Effects
    Cell { name: "QtRectangularGlow"; Item { width: 50; height: 30; QtRectangularGlow { x: 10; y: 8; width: 30; height: 14; glowRadius: 6; spread: 0.2; color: "#80097bf8"; cornerRadius: 8 } } }

    // Widgets
    Cell { name: "LvWidget"; LvWidget { targetWidth: 60; targetHeight: 40; monitor: gallery.monitor } }
    Cell { name: "LvBasicWidget"; LvBasicWidget { monitor: gallery.monitor; text: "Basic"; active: true; imageSource: LvImageSource { normal: "qrc:/images/shared/warning.svg" } } }
    Cell { name: "LvAdvancedWidget"; LvAdvancedWidget { monitor: gallery.monitor; text: "Advanced"; widgetImage: LvImageSource { normal: "qrc:/images/shared/arrow_right.svg" } } }
    Cell { name: "LvWideWidget"; LvWideWidget { monitor: gallery.monitor; text: "Wide"; infoContext: "info line" } }
    Cell { name: "LvShortcutWidget"; LvShortcutWidget { monitor: gallery.monitor; imageSource: LvImageSource { normal: "qrc:/images/shared/warning.svg" } } }
    Cell { name: "LvAppBannersWidget"; LvAppBannersWidget { monitor: gallery.monitor; banners: [{ series: ["KX"], language: uiLanguage, title: "Banner", description: "A banner of the series" }] } }
    Cell { name: "LvMonitorListWidget"; LvMonitorListWidget { monitor: gallery.monitor } }

    // Controls: windows and popups
    Cell {
        name: "LvWindow"
        LvWindow { id: plainWindow; contentComp: Rectangle { width: 80; height: 40 } }
    }
    Cell { name: "LvHintWindow"; LvHintWindow { id: hintWindow; titleText: "Hint"; descriptionText: "A <a href=\"https://example.org\">link</a>" } }
    Cell { name: "LvSelectionWindow"; LvSelectionWindow { id: selectionWindow; currentTitle: "Choose"; currentText: "Sure?" } }
    Cell { name: "LvWarningWindow"; LvWarningWindow { id: warningWindow; widgetText: "HDR" } }
    Cell { name: "LvPopupAction"; LvPopupAction { id: actionWindow; monitor: gallery.monitor; actionContentComp: Text { text: "editor" } } }
    Cell { name: "LvPopup"; Item { width: 30; height: 20; LvPopup { id: popup; contentItem: Text { text: "popup" } } } }
    Cell { name: "LvPopupLoader"; LvPopupLoader { id: loader; sourceComponent: LvWindow { contentComp: Rectangle { width: 40; height: 20 } } } }
    Cell { name: "LvPopupSelectApplication"; LvPopupSelectApplication {} }
    Cell { name: "LvTitleBar"; LvTitleBar { width: 160; title: "Title" } }
    Cell { name: "LvWindowMover"; Item { width: 30; height: 20; LvWindowMover {} } }
    Cell { name: "LvBoxShadow"; Item { width: 60; height: 40; LvBoxShadow { x: 6; y: 6; width: 46; height: 26 } } }

    // Pages
    Cell { name: "LvPage"; LvPage { id: page; width: 120; height: 40; header: LvPageTitle { title: "Page"; page: page } } }
    Cell { name: "LvSubPage"; LvSubPage { width: 40; height: 20 } }
    Cell { name: "LvSettingPreferenceInnerPage"; Text { text: inner.title; readonly property LvSettingPreferenceInnerPage inner: LvSettingPreferenceInnerPage { title: "Preferences" } } }
    Cell { name: "LvSettingControllerPage"; Text { text: String(controller.getKeySetting("Dial")); readonly property LvSettingControllerPage controller: LvSettingControllerPage { monitor: gallery.monitor } } }
    Cell { name: "LvSettingControllerInnerPage"; LvSettingControllerInnerPage { width: 300; scale: 0.3; transformOrigin: Item.TopLeft; title: "Dial"; categoryDescriptor: "Category"; controllerKey: "Dial"; monitor: gallery.monitor; imageSource: "qrc:/images/shared/warning.svg" } }

    // Inputs
    Cell { name: "LvImageSource"; LvImageButton { width: 24; height: 24; imageSource: LvImageSource { normal: "qrc:/images/shared/arrow_right.svg" } } }
    Cell { name: "LvImageButton"; LvImageButton { width: 24; height: 24; imageSource: LvImageSource { normal: "qrc:/images/shared/warning.svg" } } }
    Cell { name: "LvCheckBox"; LvCheckBox { text: "Check"; checked: true } }
    Cell { name: "LvCheckDelegate"; LvCheckDelegate { text: "Delegate" } }
    Cell { name: "LvRadioDelegate"; LvRadioDelegate { text: "Radio"; checked: true } }
    Cell { name: "LvSwitch"; LvSwitch { checked: true } }
    Cell { name: "LvSlider"; LvSlider { width: 120; value: 0.4; text: "40" } }
    Cell { name: "LvComboBox"; LvComboBox { model: ["Standard", "Game"] } }
    Cell { name: "LvDayOfWeekRow"; LvDayOfWeekRow { repeatDays: ({1: true, 3: true}) } }
    Cell { name: "LvTimeButton"; LvTimeButton { hour: 7; minute: 30 } }
    Cell { name: "LvTextField"; LvTextField { placeholderText: "Name" } }
    Cell { name: "LvTextInputArea"; LvTextInputArea { width: 120; height: 40; placeholderText: "Notes" } }
    Cell { name: "LvTextArea"; LvTextArea { width: 160; height: 60; text: "<b>Licence</b> text" } }
    Cell { name: "LvTabButton"; LvTabButton { text: "Tab"; isCurrentItem: true } }
    Cell { name: "LvItemDelegate"; LvItemDelegate { width: 60; height: 20; highlighted: true } }

    // Display
    Cell { name: "LvText"; LvText { typography: LvText.Headline2Emphasized; text: "Headline" } }
    Cell { name: "LvTextButton"; Row { LvTextButton { text: "Normal" } LvTextButton { text: "Highlight"; style: LvTextButton.ButtonStyleHighlight } LvTextButton { text: "Caution"; style: LvTextButton.ButtonStyleCaution } } }
    Cell { name: "LvTextMarquee"; LvTextMarquee { width: 60; text: "A text longer than its place" } }
    Cell { name: "LvToolTip"; Item { width: 170; height: 40; Item { x: 165; width: 5; height: 40; LvToolTip { visible: true; text: "Tip" } } } }
    Cell { name: "LvBusyIndicator"; LvBusyIndicator {} }
    Cell { name: "LvPageIndicator"; LvPageIndicator { count: 3; currentIndex: 1 } }
    Cell { name: "LvSeparator"; LvSeparator { width: 60; style: LvSeparator.SeparatorStyleHeavy } }
    Cell { name: "LvScrollBar"; Item { width: 12; height: 40; LvScrollBar { height: 40; orientation: Qt.Vertical; size: 0.5 } } }
    Cell { name: "LvScrollView"; LvScrollView { width: 60; height: 30; Column { Repeater { model: 5; Text { text: "line" } } } } }
    Cell { name: "LvFlowView"; LvFlowView { width: 80; model: 3; delegate: Rectangle { width: 10; height: 10; color: "#097bf8" } } }

    Component.onCompleted: {
        const windows = [plainWindow, hintWindow, selectionWindow, warningWindow, actionWindow]
        let all = true
        for (const window of windows) {
            window.openFor({})
            all = all && window.visible
            window.closeWindow()
            all = all && !window.visible
        }
        loader.openFor({})
        // isOpened follows the window's visibility notice, which Qt 6.4 sends a turn later.
        all = all && loader.window !== null && loader.window.visible
        loader.close()
        popup.open()
        popup.close()
        gallery.windowsOpenedAndClosed = all
    }
}
