import QtQuick
import QtQuick.Window
import Lumivane
import Lumivane.Controls

// The update offer, its download and its failures. What it shows follows the update object's
// state first, then its status.
LvWindow {
    id: root

    property LvAppUpdate appUpdate: LvContext.appUpdate
    readonly property int updateState: root.appUpdate ? root.appUpdate.state : LvAppUpdate.StateUnknown
    readonly property int updateStatus: root.appUpdate ? root.appUpdate.status : LvAppUpdate.StatusUnknown
    readonly property var updateList: root.appUpdate ? root.appUpdate.updateList : []
    readonly property var view: root.chooseView()

    modality: Qt.ApplicationModal // qmllint disable

    function chooseView(): var {
        switch (root.updateState) {
        case LvAppUpdate.StateDownloading:
            return {
                text: qsTr("Software downloading."),
                progress: true
            }
        case LvAppUpdate.StateDownloaded:
        case LvAppUpdate.StateInstalling:
            return {
                text: qsTr("Software downloaded. Install and restart the application."),
                progress: true,
                buttons: [{ text: qsTr("OK"), action: () => root.appUpdate.installUpdate() }]
            }
        case LvAppUpdate.StateFailed:
            if (root.updateList.length === 0) {
                return {
                    title: qsTr("Warning"),
                    text: qsTr("The update failed due to a lack of internet connection. Please try downloading it again after resolving your internet issues."),
                    buttons: [{ text: qsTr("Skip"), action: root.resetAndClose },
                              { text: qsTr("Try again"), action: () => root.appUpdate.startCheckUpdate() }]
                }
            }
            return {
                title: qsTr("Warning"),
                text: qsTr("The software download failed. Would you like to try again?"),
                buttons: [{ text: qsTr("Cancel"), action: root.resetAndClose },
                          { text: qsTr("Try again"), action: () => root.appUpdate.startDownloadAll() }]
            }
        }
        switch (root.updateStatus) {
        case LvAppUpdate.StatusUpToDate:
            return {
                text: qsTr("The current version is the most up-to-date version."),
                buttons: [{ text: qsTr("OK"), action: root.resetAndClose }]
            }
        case LvAppUpdate.StatusNewVersionAvailable:
        case LvAppUpdate.StatusNewVersionDownloaded:
            return {
                title: qsTr("Update available"),
                text: qsTr("New updates are now available for your Lumivane 2. To enable the latest features, an update might be required. Your application will restart to complete the installation. The updates include:"),
                lines: root.updateList.map(root.lineOf),
                buttons: [{ text: qsTr("Cancel"), action: root.resetAndClose },
                          { text: qsTr("Update"), action: root.update }]
            }
        }
        return {}
    }

    // A package entry names its monitor series: "KXPackage" shows as "KX Series Monitor".
    function lineOf(entry: string): string {
        const shown = entry.includes("Package")
                ? entry.replace("Package", " ") + qsTr("Series Monitor") : entry
        return "\u2027 " + shown
    }

    function resetAndClose() {
        root.appUpdate.reset()
        root.closeWindow()
    }

    // Where the program cannot replace itself (Linux: the system's package manager does), the
    // download page takes over.
    function update() {
        if (LvContext.isSupported(LvContext.PlatformSelfUpdateApp))
            root.appUpdate.startDownloadAll()
        else
            Qt.openUrlExternally(LvContext.env("software.download.url"))
    }

    contentComp: Column {
        width: 322
        padding: 16
        spacing: 12

        Text {
            objectName: "updateTitle"
            width: 290
            visible: text !== ""
            text: root.view.title ?? ""
            font.pixelSize: 16
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        Text {
            objectName: "updateText"
            width: 290
            visible: text !== ""
            text: root.view.text ?? ""
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }

        Column {
            width: 290
            visible: !!root.view.lines

            Repeater {
                model: root.view.lines ?? []

                delegate: Text {
                    required property string modelData

                    objectName: "updateLine"
                    width: 290
                    text: modelData
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
            }
        }

        Rectangle {
            objectName: "updateProgress"
            width: 290
            height: 6
            radius: 3
            visible: !!root.view.progress
            color: "#1a000000"

            Rectangle {
                readonly property real fraction: root.updateState === LvAppUpdate.StateDownloading
                                                 ? Math.max(0, Math.min(1, root.appUpdate.progress)) : 1

                width: parent.width * fraction
                height: parent.height
                radius: parent.radius
                color: "#3f6fd8"
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 8
            visible: (root.view.buttons ?? []).length > 0

            Repeater {
                model: root.view.buttons ?? []

                delegate: LvTextButton {
                    required property var modelData
                    required property int index

                    objectName: "updateButton"
                    width: 96
                    style: index === (root.view.buttons ?? []).length - 1
                           ? LvTextButton.ButtonStyleHighlight : LvTextButton.ButtonStyleNormal
                    text: modelData.text
                    onClicked: modelData.action()
                }
            }
        }
    }
}
