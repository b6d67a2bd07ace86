import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// A slider with optional icons at both ends and a caption. A release at another whole number
// than the press asks for an analytics event.
T.Slider {
    id: root

    // While pressed the value follows the handle without snapping.
    property bool moveSmoothly: false
    property url leftIconSource
    property url rightIconSource
    property string text
    property int textHorizontalAlignment: Text.AlignHCenter
    property int recordedValue: 0
    // A press moves the handle to the pointer right after it reports itself: the value it lands
    // on is the one recorded.
    property bool recordingPress: false

    signal dataCollectionRequested(int newValue)

    function endRecordingPress() {
        root.recordingPress = false
    }

    onPressedChanged: {
        const whole = Math.trunc(root.value)
        if (root.pressed) {
            root.recordedValue = whole
            root.recordingPress = true
            Qt.callLater(root.endRecordingPress)
        } else if (whole !== root.recordedValue) {
            root.dataCollectionRequested(whole)
        }
    }
    onValueChanged: {
        if (root.recordingPress)
            root.recordedValue = Math.trunc(root.value)
    }

    snapMode: root.stepSize > 0 && !(root.moveSmoothly && root.pressed) ? T.Slider.SnapAlways
                                                                          : T.Slider.NoSnap
    implicitWidth: 200
    implicitHeight: 28

    background: Item {
        x: root.leftPadding
        width: root.availableWidth
        height: root.height

        Rectangle {
            id: track

            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: parent.height
            radius: height / 2
            color: "#1a000000"

            Rectangle {
                width: root.visualPosition * (track.width - root.availableHeight) + root.availableHeight
                height: parent.height
                radius: height / 2
                color: "#ffffff"
            }

            // The white fill would vanish into a white page without an edge.
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: "#1a000000"
            }
        }

        Image {
            id: leftIcon

            anchors.left: parent.left
            anchors.leftMargin: 3
            anchors.verticalCenter: parent.verticalCenter
            height: root.availableHeight * 14 / 18
            width: height
            sourceSize.width: width
            sourceSize.height: height
            source: root.leftIconSource
            visible: String(root.leftIconSource) !== ""
        }

        Image {
            id: rightIcon

            anchors.right: parent.right
            anchors.rightMargin: 3
            anchors.verticalCenter: parent.verticalCenter
            height: root.availableHeight * 14 / 18
            width: height
            sourceSize.width: width
            sourceSize.height: height
            source: root.rightIconSource
            visible: String(root.rightIconSource) !== ""
        }

        Text {
            anchors.fill: parent
            // Beside the end icons, not over them.
            anchors.leftMargin: leftIcon.visible ? leftIcon.anchors.leftMargin + leftIcon.width + 4 : 8
            anchors.rightMargin: rightIcon.visible ? rightIcon.anchors.rightMargin + rightIcon.width + 4 : 8
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: root.textHorizontalAlignment
            text: root.text
            elide: Text.ElideRight
            font.pixelSize: 10
            color: LvStyle.sliderTextColor
            // Most sliders have no caption.
            visible: root.text !== ""
        }
    }

    handle: Item {
        x: root.leftPadding + root.visualPosition * (root.availableWidth - width)
        y: root.topPadding + (root.availableHeight - height) / 2
        implicitWidth: root.availableHeight
        implicitHeight: root.availableHeight
        visible: root.enabled

        Rectangle {
            y: 1.6
            width: parent.width
            height: parent.height
            radius: width / 2
            color: "#1a000000"
        }

        Rectangle {
            width: parent.width
            height: parent.height
            radius: width / 2
            color: root.pressed ? "#f1f1f1" : "#ffffff"
            border.width: 0.5
            border.color: "#47000000"
        }
    }
}
