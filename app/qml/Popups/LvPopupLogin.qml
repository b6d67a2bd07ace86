import QtQuick
import Lumivane
import Lumivane.Controls

// The account window: guest, sign-in, failed and success views. The popup controller opens it
// with loginFailed set after a failed login and follows its signals.
LvWindow {
    id: root

    enum View {
        Guest,
        SignIn,
        Failed,
        Success
    }

    // The consent component of the main window; its gdprAgreed decides the guest view.
    property QtObject gdprContext: null
    property bool loginFailed: false
    property bool retrying: false
    readonly property bool consentGiven: !!root.gdprContext && root.gdprContext.gdprAgreed === true // qmllint disable
    readonly property int view: !root.consentGiven ? LvPopupLogin.Guest
                              : LvAuth.loginState === LvAuth.Logined ? LvPopupLogin.Success
                              : root.loginFailed && !root.retrying ? LvPopupLogin.Failed
                              : LvPopupLogin.SignIn
    readonly property bool memberUnknown: LvContext.membership === LvContext.MemberUnknown

    signal signUpRequested()
    signal guestChosen()
    signal loginFinished()

    title: qsTr("Account")
    showCloseButton: root.view !== LvPopupLogin.Success && root.view !== LvPopupLogin.Failed

    onClosing: {
        if (!root.closingInternally && root.memberUnknown) {
            console.info("[UI] User forfeit login.")
            root.guestChosen()
        }
        root.retrying = false
        root.loginFailed = false
    }

    function signIn(type: int) {
        LvAuth.authPreparation(type, Qt.locale().name)
        root.closeWindow()
    }

    function continueAsGuest() {
        root.guestChosen()
        root.closeWindow()
    }

    component Picture: Image {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 64
        height: 64
        sourceSize.width: 64
        sourceSize.height: 64
        source: "qrc:/image/popups/login_icon.svg"
    }

    component Heading: Text {
        width: 288
        font.pixelSize: 16
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    component Body: Text {
        width: 288
        font.pixelSize: 13
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    component Button: LvTextButton {
        width: 288
    }

    component OrSeparator: Row {
        spacing: 8

        LvSeparator {
            anchors.verticalCenter: parent.verticalCenter
            width: 130
        }
        Text {
            width: 12
            text: qsTr("Or")
            font.pixelSize: 12
            horizontalAlignment: Text.AlignHCenter
        }
        LvSeparator {
            anchors.verticalCenter: parent.verticalCenter
            width: 130
        }
    }

    contentComp: Column {
        width: 320
        padding: 16
        spacing: 12

        // Guest
        Column {
            visible: root.view === LvPopupLogin.Guest
            spacing: 12

            Picture {}
            Heading { text: qsTr("Account") }
            Body { text: qsTr("Log in to Zendrel IAM to unlock exclusive functions: Back up your settings at any time, which is convenient for quickly transferring settings.") }
            Button {
                style: LvTextButton.ButtonStyleHighlight
                text: qsTr("Sign up")
                onClicked: root.signUpRequested()
            }
            OrSeparator {}
            Button {
                visible: root.memberUnknown
                text: qsTr("Continue as guest")
                onClicked: root.continueAsGuest()
            }
            Button {
                visible: !root.memberUnknown
                text: qsTr("Cancel")
                onClicked: root.closeWindow()
            }
        }

        // Sign in
        Column {
            visible: root.view === LvPopupLogin.SignIn
            spacing: 12

            Picture {}
            Heading { text: qsTr("Account") }
            Body { text: qsTr("Sign in with..") }
            LvBusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: LvServerLocation.isUpdating
            }
            Button {
                visible: !LvServerLocation.isUpdating
                text: qsTr("Sign in with Apple")
                onClicked: root.signIn(LvAuth.Apple)
            }
            Button {
                visible: !LvServerLocation.isUpdating && !LvServerLocation.isWorldWide
                text: qsTr("Sign in with Wechat")
                onClicked: root.signIn(LvAuth.WeChat)
            }
            Button {
                visible: !LvServerLocation.isUpdating && LvServerLocation.isWorldWide
                text: qsTr("Sign in with Google")
                onClicked: root.signIn(LvAuth.Google)
            }
        }

        // Failed
        Column {
            visible: root.view === LvPopupLogin.Failed
            spacing: 12

            Picture {}
            Heading { text: qsTr("Failed") }
            Body { text: qsTr("Login failed") }
            Button {
                style: LvTextButton.ButtonStyleHighlight
                text: qsTr("Retry")
                onClicked: root.retrying = true
            }
            OrSeparator {}
            Button {
                text: qsTr("Continue as guest")
                onClicked: root.continueAsGuest()
            }
        }

        // Success: shown a moment, then the login is reported finished.
        Column {
            id: successView

            visible: root.view === LvPopupLogin.Success
            spacing: 12

            Picture { source: "qrc:/image/popups/login_success.svg" }
            Heading { text: qsTr("Successfully") }
            Body { text: LvAuth.userName !== "" ? LvAuth.userName : qsTr("User") }
            Body { text: LvAuth.userEmail }
            Body { text: qsTr("Let's get started!") }

            Timer {
                interval: 2000
                running: successView.visible
                onTriggered: {
                    root.loginFinished()
                    root.closeWindow()
                }
            }
        }
    }
}
