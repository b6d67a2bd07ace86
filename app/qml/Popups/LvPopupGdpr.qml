import QtQuick
import QtQuick.Templates as T
import Lumivane
import Lumivane.Controls

// The privacy notice in three forms: skippable during the first start, and for a guest or a
// member from the About page.
LvWindow {
    id: root

    enum Form {
        Skippable,
        Guest,
        Member
    }

    property var gdprContext: null
    property bool skippable: false
    readonly property int form: root.skippable ? LvPopupGdpr.Skippable
                              : LvContext.membership === LvContext.MemberLogined ? LvPopupGdpr.Member
                              : LvPopupGdpr.Guest
    readonly property bool agreed: !!root.gdprContext && root.gdprContext.gdprAgreed === true

    // Skip and Next of the skippable form: the controller opens the login window.
    signal loginRequested()

    title: qsTr("Become a Zendrel member")
    showCloseButton: root.form !== LvPopupGdpr.Skippable

    function skip() {
        root.loginRequested()
        root.closeWindow()
    }

    contentComp: Column {
        width: 600
        padding: 20
        spacing: 12

        Text {
            width: 560
            text: root.title
            font.pixelSize: 16
            font.bold: true
            wrapMode: Text.WordWrap
        }

        LvTextArea {
            id: privacyText

            objectName: "gdprText"
            width: 560
            height: 260
            text: root.gdprContext ? root.gdprContext.gdprContent : ""
            onLinkActivated: link => Qt.openUrlExternally(link)
        }

        // Skippable
        Column {
            visible: root.form === LvPopupGdpr.Skippable
            spacing: 12

            LvCheckBox {
                id: agreeBox

                objectName: "gdprCheck"
                width: 560
                enabled: privacyText.contentRead
                text: qsTr("I have read the terms of service and agree to Zendrel's collection and processing of my data for the above purposes.")
            }

            Row {
                spacing: 12

                LvTextButton {
                    width: 140
                    text: qsTr("Skip")
                    onClicked: root.skip()
                }
                LvTextButton {
                    width: 140
                    style: LvTextButton.ButtonStyleHighlight
                    enabled: agreeBox.checked && !loginLater.running
                    text: qsTr("Next")
                    onClicked: {
                        root.gdprContext.agreeGdpr()
                        loginLater.start()
                    }
                }
            }

            Timer {
                id: loginLater

                interval: 1000
                onTriggered: root.skip()
            }
        }

        // Guest and member
        Column {
            visible: root.form !== LvPopupGdpr.Skippable
            spacing: 8

            Text {
                width: 560
                visible: root.form === LvPopupGdpr.Guest
                text: qsTr("I agree to let Zendrel process my data to help %1 improve software usage and services.").arg(qsTr("Lumivane 2"))
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }

            T.ButtonGroup {
                id: choice
            }

            LvRadioDelegate {
                width: 560
                T.ButtonGroup.group: choice
                enabled: privacyText.contentRead
                checked: root.agreed
                text: qsTr("Agree")
                onClicked: root.gdprContext.agreeGdpr()
            }
            LvRadioDelegate {
                width: 560
                T.ButtonGroup.group: choice
                checked: !root.agreed
                text: root.form === LvPopupGdpr.Member ? qsTr("Disagree and log out") : qsTr("Disagree")
                onClicked: {
                    root.gdprContext.disagreeGdpr()
                    if (root.form === LvPopupGdpr.Member) {
                        LvAuth.authLogOut()
                        LvContext.membership = LvContext.MemberGuest
                    }
                }
            }
        }
    }
}
