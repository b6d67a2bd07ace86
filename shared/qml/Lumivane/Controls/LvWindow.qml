import QtQuick
import QtQuick.Window
import Lumivane

// A frameless, transparent window sized to its content, with a rounded background, an optional
// title bar and a shadow. The content is loaded only while the window is visible.
Window {
    id: root

    property Component contentComp
    readonly property var content: contentLoader.item
    property Window transientParentCandidate: null
    property bool showCloseButton: false
    property real radius: 10
    property color backgroundColor: "#ffffff"
    property alias backgroundBorder: background.border
    // Set while the window closes itself; an outside close leaves it false.
    property bool closingInternally: false
    property bool closeOnActiveLost: false
    property bool isNotification: false
    property bool autoPositioning: !root.isNotification
    // Set once the user moves the window; until then it stays centred as its content grows.
    property bool userMoved: false
    // The window it was opened over, kept while it shows: it stays put when that one hides (the
    // splash makes way for the first popup).
    property Window centredOver: null
    // The content is loaded from the open on, before the window shows, so that it is laid out
    // and placed with its size; dropped once the window has hidden.
    property bool contentWanted: false
    readonly property int defaultFlags: LvContext.windowFlags // qmllint disable type
    readonly property bool showNativeToolbar: Qt.platform.os === "osx" && root.showCloseButton
    // Without a compositing manager transparent pixels show black: no shadow, square corners.
    readonly property bool blends: LvContext.compositing // qmllint disable type
    readonly property real shadowMargin: root.showNativeToolbar || !root.blends ? 0 : boxShadow.shadowRadius
    readonly property bool shaking: shakeAnimation.running

    // From openFor, before the window is laid out and shown: a popup sets up what this opening
    // shows here, so that it shows with its size at once (the window's own visibility notice
    // comes a turn late, after it has shown).
    signal opening()

    // The linter of Qt 6.4 does not know the window flags of the Qt namespace.
    flags: root.defaultFlags // qmllint disable
           | (root.showNativeToolbar ? (Qt.WindowTitleHint | Qt.WindowCloseButtonHint) // qmllint disable
                                     : Qt.FramelessWindowHint) // qmllint disable
           | (root.closeOnActiveLost || root.isNotification ? Qt.WindowStaysOnTopHint : 0) // qmllint disable
           | (root.isNotification ? Qt.WindowTransparentForInput : 0) // qmllint disable
           | (root.isNotification && Qt.platform.os === "linux" ? Qt.WindowDoesNotAcceptFocus : 0) // qmllint disable
    color: "transparent"
    width: root.wantedWidth
    height: root.wantedHeight

    // The size the content asks for; see the settle timer.
    readonly property int wantedWidth: frame.width > 0 ? frame.width + 2 * root.shadowMargin : 1
    readonly property int wantedHeight: frame.height > 0 ? frame.height + 2 * root.shadowMargin : 1

    // Whether the content's topmost item at the point (in the frame's coordinates), or one that
    // holds it, is disabled.
    function disabledItemAt(point: point): bool {
        let item = frame
        let at = point
        for (;;) {
            const child = item.childAt(at.x, at.y)
            if (!child)
                return false
            if (!child.enabled)
                return true
            at = item.mapToItem(child, at.x, at.y)
            item = child
        }
    }

    function openFor(props: var) {
        if (root.visible) {
            if (!root.isNotification) {
                root.raise()
                root.requestActivate()
            }
            return
        }
        if (props) {
            for (const name in props) {
                if (name in root)
                    root[name] = props[name]
            }
        }
        root.closingInternally = false
        root.userMoved = false
        if (root.transientParentCandidate)
            root.transientParent = root.transientParentCandidate
        const parentWindow = root.transientParent
        root.centredOver = parentWindow && parentWindow.visible ? parentWindow : null
        root.opening()
        // Loaded, laid out and placed while hidden: it shows once, with its size, where it stays.
        root.contentWanted = true
        LvWindowHelper.layOut(root)
        root.reposition()
        // Through the property, so that its bindings and handlers hear of it.
        root.visible = true
        settleTimer.restart()
        if (!root.isNotification) {
            root.raise()
            root.requestActivate()
        }
    }

    function closeWindow() {
        root.closingInternally = true
        root.close()
    }

    // Centred on the window it was opened over, else on the screen, and kept inside the screen's
    // work area.
    function reposition() {
        if (!root.autoPositioning || root.userMoved || !root.screen)
            return
        const parentWindow = root.centredOver
        let x = root.screen.virtualX + (root.screen.width - root.width) / 2 // qmllint disable
        let y = root.screen.virtualY + (root.screen.height - root.height) / 2 // qmllint disable
        if (parentWindow) {
            x = parentWindow.x + (parentWindow.width - root.width) / 2
            y = parentWindow.y + (parentWindow.height - root.height) / 2
        }
        const area = LvContext.availableGeometry(root.screen.virtualX, root.screen.virtualY) // qmllint disable
        if (area.width > 0 && area.height > 0) {
            x = Math.max(area.x, Math.min(x, area.x + area.width - root.width))
            y = Math.max(area.y, Math.min(y, area.y + area.height - root.height))
        }
        root.x = Math.round(x)
        root.y = Math.round(y)
    }

    // The content's size is known only once it has been laid out (and Qt 6.4 tells QML of the
    // window's visibility a turn late, so that is not asked here).
    onWidthChanged: {
        if (!root.shaking) {
            root.reposition()
            settleTimer.restart()
        }
    }
    onHeightChanged: {
        root.reposition()
        settleTimer.restart()
    }
    // The current state, not the notice's: Qt 6.4 delivers it a turn late, when the window may
    // have been opened again.
    onVisibleChanged: {
        if (!root.visible)
            root.contentWanted = false
    }

    // A move asked while the window manager maps the window may arrive after later ones: the
    // window is put back where it belongs until the user moves it.
    onXChanged: {
        if (!root.userMoved && !root.shaking)
            settleTimer.restart()
    }
    onYChanged: {
        if (!root.userMoved && !root.shaking)
            settleTimer.restart()
    }

    Timer {
        id: settleTimer

        interval: 150
        onTriggered: {
            // A late answer of the window manager may give back the size the window was mapped
            // with (1 by 1), which no binding would ever change again.
            if (root.width !== root.wantedWidth)
                root.width = Qt.binding(() => root.wantedWidth)
            if (root.height !== root.wantedHeight)
                root.height = Qt.binding(() => root.wantedHeight)
            root.reposition()
        }
    }

    function shake() {
        if (shakeAnimation.running)
            return
        shakeAnimation.startX = root.x
        shakeAnimation.start()
    }

    SequentialAnimation {
        id: shakeAnimation

        property real startX: 0

        loops: 3

        NumberAnimation {
            target: root
            property: "x"
            to: shakeAnimation.startX + 20
            duration: 50
        }
        NumberAnimation {
            target: root
            property: "x"
            to: shakeAnimation.startX - 20
            duration: 100
        }
        NumberAnimation {
            target: root
            property: "x"
            to: shakeAnimation.startX
            duration: 50
        }
    }

    // Reads the window's state when the signal comes: Qt 6.4 notifies QML of a window's
    // visibility one event-loop turn late, so a binding on it may still say hidden.
    Connections {
        target: LvContext
        enabled: root.closeOnActiveLost

        function onActiveLost() {
            if (root.visible)
                root.closeWindow()
        }
    }

    LvBoxShadow {
        id: boxShadow

        visible: !root.showNativeToolbar && root.blends
        x: root.shadowMargin
        y: root.shadowMargin
        width: frame.width
        height: frame.height
        radius: root.radius
    }

    Rectangle {
        id: background

        x: root.shadowMargin
        y: root.shadowMargin
        width: frame.width
        height: frame.height
        radius: root.blends ? root.radius : 0
        color: root.backgroundColor
        // The edge the shadow would draw.
        border.width: root.blends ? 0 : 1
        border.color: "#d9dce1"

        // A press on the background moves the window when no title bar does. A disabled control
        // takes no press, which would come here: it moves nothing either.
        MouseArea {
            id: backgroundPress

            anchors.fill: parent
            enabled: !titleBar.visible && !root.showNativeToolbar
            onPressed: mouse => {
                if (root.disabledItemAt(backgroundPress.mapToItem(frame, mouse.x, mouse.y))) {
                    mouse.accepted = false
                    return
                }
                root.userMoved = true
                root.startSystemMove()
            }
        }
    }

    Column {
        id: frame

        x: root.shadowMargin
        y: root.shadowMargin

        LvTitleBar {
            id: titleBar

            visible: root.showCloseButton && !root.showNativeToolbar
            width: visible ? contentLoader.width : 0
            height: visible ? implicitHeight : 0
            title: root.title
            onCloseWindowRequested: root.close()
            onIsMovingChanged: {
                if (isMoving)
                    root.userMoved = true
            }
        }

        Loader {
            id: contentLoader

            active: root.visible || root.contentWanted
            sourceComponent: root.contentComp
            onLoaded: root.reposition()
        }
    }
}
