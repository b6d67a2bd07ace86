import QtQuick
import QtQuick.Dialogs
import Qt.labs.platform as Platform
import Lumivane

// Picks a program file, starting in the system's applications folder.
Item {
    id: root

    signal fileSelected(url fileUrl)
    signal cancelled()

    function openFor(props: var) {
        // Opened a moment later, once the popup that asked has closed.
        LvContext.postLater(root, 50, function() {
            dialog.open()
        })
    }

    FileDialog {
        id: dialog

        readonly property var folders: Platform.StandardPaths.standardLocations(
                                           Platform.StandardPaths.ApplicationsLocation)

        currentFolder: dialog.folders.length > 0 ? dialog.folders[dialog.folders.length - 1] : ""
        fileMode: FileDialog.OpenFile
        options: FileDialog.ReadOnly // qmllint disable
        onAccepted: root.fileSelected(dialog.selectedFile)
        onRejected: root.cancelled()
    }
}
