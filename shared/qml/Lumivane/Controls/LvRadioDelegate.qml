import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// A list row with a radio indicator and an optional picture at the right.
T.RadioDelegate {
    id: root

    enum RadioStyle {
        RadioStyleNormal,
        RadioStyleTick
    }

    property real indicatorWidth: root.indicatorHeight
    property real indicatorHeight: 14
    property int style: LvRadioDelegate.RadioStyleNormal
    property url imageSource
    // Shows the picture in the theme colour.
    property bool changeImageColor: false
    property bool cacheImage: true
    property color themeColor: LvStyle.mainThemeColor

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(implicitContentHeight, root.indicatorHeight) + topPadding + bottomPadding
    spacing: 8
    font.pixelSize: 13
    hoverEnabled: true

    indicator: Item {
        x: root.leftPadding
        y: (root.height - height) / 2
        width: root.indicatorWidth
        height: root.indicatorHeight

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: root.themeColor
            visible: root.checked && root.enabled
        }

        Image {
            anchors.fill: parent
            sourceSize.width: width
            sourceSize.height: height
            // An unticked row of a tick list shows no mark.
            visible: root.style !== LvRadioDelegate.RadioStyleTick || root.checked
            source: {
                const tick = root.style === LvRadioDelegate.RadioStyleTick
                const name = tick ? (root.checked ? "RB_check" : "RB_check_none")
                                  : (root.checked ? "RB_on" : "RB_None")
                return "qrc:/images/shared/" + name + (root.enabled ? "" : "_dis") + ".svg"
            }
        }
    }

    contentItem: Item {
        implicitWidth: label.implicitWidth + root.indicatorWidth + root.spacing
        implicitHeight: label.implicitHeight

        Text {
            id: label

            x: root.indicatorWidth + root.spacing
            width: parent.width - x - (picture.visible ? picture.width + root.spacing : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font: root.font
            color: LvStyle.plainTextColor
            elide: Text.ElideRight
        }

        Image {
            id: picture

            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height
            fillMode: Image.PreserveAspectFit
            cache: root.cacheImage
            source: root.imageSource
            visible: String(root.imageSource) !== ""
        }

        // The picture's shape in the theme colour.
        ShaderEffect {
            readonly property var source: ShaderEffectSource {
                sourceItem: picture
                hideSource: root.changeImageColor
            }
            readonly property color color: root.themeColor

            anchors.fill: picture
            visible: String(root.imageSource) !== "" && root.changeImageColor
            fragmentShader: "qrc:/shaders/qsb/ColorOverlay.frag.qsb"
        }
    }
}
