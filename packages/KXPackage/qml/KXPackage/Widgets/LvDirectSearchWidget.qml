import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// A web search from the panel with the engine the user chose; the engine logo opens its choice.
LvWidget {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var directSearch: root.kxMonitor && root.kxMonitor.directSearch
                                        ? root.kxMonitor.directSearch : null
    readonly property int engine: root.directSearch ? root.directSearch.searchEngine
                                                    : LvDirectSearch.Google
    readonly property bool chatGpt: root.engine === LvDirectSearch.ChatGPT
    // The names of the engines in their enumeration order, also the logos' names.
    readonly property var engineNames: ["Google", "ChatGPT", "Bing", "Baidu", "YouTube"]

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    // An empty text opens nothing.
    function search() {
        const text = searchField.text
        if (!root.directSearch || text.length === 0)
            return
        const url = root.directSearch.searchUrl(text)
        searchField.clear()
        // Without a web browser the desktop opens nothing: say so rather than nothing at all.
        if (String(url).length > 0 && !Qt.openUrlExternally(url))
            browserWarning.openFor({})
    }

    targetWidth: 308
    targetHeight: 48
    checkable: false
    widgetHidable: true
    text: qsTr("Direct Search")
    functionSupported: root.directSearch !== null
    onClicked: root.openPage(null)

    contentItem: Item {
        Image {
            id: logo

            objectName: "engineLogo"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            sourceSize.width: 24
            sourceSize.height: 24
            source: root.image("icon_search_" + root.engineNames[root.engine] + ".svg")

            TapHandler {
                onTapped: root.openPage(null)
            }
        }

        LvTextField {
            id: searchField

            objectName: "searchField"
            anchors.left: logo.right
            anchors.leftMargin: 8
            anchors.right: arrow.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            height: 30
            enabled: !root.chatGpt
            placeholderText: root.chatGpt ? qsTr("Try ChatGPT") : qsTr("Direct Search")
            onAccepted: root.search()
        }

        LvImageButton {
            id: arrow

            objectName: "searchArrow"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            imageSource: LvImageSource {
                normal: root.image("right_arror_hover.svg")
            }
            onClicked: root.search()
        }
    }

    LvPopupLoader {
        id: browserWarning

        objectName: "browserWarning"
        sourceComponent: LvWarningWindow {
            widgetText: root.text
            title: qsTr("No web browser found")
            description: qsTr("Set a default web browser in your system settings to search from here.")
        }
    }

    page: Component {
        LvPage {
            Column {
                spacing: 10

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                Text {
                    text: qsTr("Direct Search by")
                    font.pixelSize: 13
                    color: LvStyle.plainTextColor
                }

                LvComboBox {
                    id: engineBox

                    objectName: "engineBox"
                    width: 280
                    height: 30
                    model: root.engineNames
                    currentIndex: root.engine
                    onActivated: index => {
                        if (root.directSearch)
                            root.directSearch.searchEngine = index
                    }
                }

                // Room for the open list of engines: the window ends below it.
                Item {
                    width: 1
                    height: Math.max(0, engineBox.fullListHeight - 10)
                }
            }
        }
    }
}
