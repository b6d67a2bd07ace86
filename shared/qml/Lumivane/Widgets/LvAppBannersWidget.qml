import QtQuick
import Lumivane
import Lumivane.Controls

// The banners of the monitor's series in the interface language (else in English), one page
// each. Hidden when there is none.
LvWidget {
    id: root

    // The context's banner list and language; tests give their own.
    property var banners: LvContext.appBanners // qmllint disable type
    property string uiLanguage: LvContext.uiLanguage
    readonly property string series: root.monitor ? String(root.monitor.modelName).substring(0, 2)
                                                  : ""
    readonly property var shownBanners: root.chooseBanners(root.banners, root.series,
                                                           root.uiLanguage)

    // The banner file writes "series" as one text ("KX,WX"); a list is taken as it is. Whole
    // codes are compared, so "X" never matches "KX".
    function seriesOf(banner: var): var {
        const series = banner ? banner.series : undefined
        if (series === undefined || series === null)
            return []
        const list = typeof series === "string" ? series.split(",") : Array.from(series)
        return list.map(code => String(code).trim())
    }

    function chooseBanners(banners: var, series: string, language: string): var {
        if (!banners || series === "")
            return []
        const ofSeries = Array.from(banners).filter(b => root.seriesOf(b).indexOf(series) >= 0)
        const inLanguage = ofSeries.filter(b => b.language === language)
        if (inLanguage.length > 0)
            return inLanguage
        return ofSeries.filter(b => b.language === "en")
    }

    targetWidth: 308
    targetHeight: 66
    checkable: false
    text: qsTr("App Banner")
    functionSupported: root.shownBanners.length > 0

    contentItem: Item {
        ListView {
            id: pages

            anchors.fill: parent
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            boundsBehavior: Flickable.StopAtBounds
            interactive: root.shownBanners.length > 1
            clip: true
            model: root.shownBanners

            delegate: Item {
                id: page

                required property var modelData

                width: pages.width
                height: pages.height

                HoverHandler {
                    id: pageHover
                }

                Image {
                    id: icon

                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    width: 48
                    height: 48
                    sourceSize.width: 48
                    sourceSize.height: 48
                    source: page.modelData.icon ?? ""

                    TapHandler {
                        onTapped: Qt.openUrlExternally(page.modelData.link)
                    }
                }

                Column {
                    anchors.left: icon.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter

                    Text {
                        width: parent.width
                        text: page.modelData.title ?? ""
                        font.pixelSize: 13
                        font.bold: pageHover.hovered
                        elide: Text.ElideRight
                    }

                    Text {
                        width: parent.width
                        text: page.modelData.description ?? ""
                        font.pixelSize: 10
                        font.weight: pageHover.hovered ? Font.Medium : Font.Light
                        elide: Text.ElideRight
                    }
                }
            }
        }

        LvPageIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.bottom
            visible: root.shownBanners.length > 1
            count: root.shownBanners.length
            currentIndex: pages.currentIndex
            onTriggered: index => pages.currentIndex = index
        }
    }
}
