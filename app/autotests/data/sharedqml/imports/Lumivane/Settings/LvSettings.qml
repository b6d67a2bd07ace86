pragma Singleton
import QtQml

// Test stand-in of the program's settings module: records what was asked.
QtObject {
    property int openSettingsCalls: 0
    property var openedSections: []

    function openSettings() {
        openSettingsCalls += 1
    }

    function openSection(page: var, section: var) {
        openedSections = openedSections.concat([[page, section]])
    }
}
