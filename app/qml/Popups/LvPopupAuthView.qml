import QtQuick
import QtWebEngine
import Lumivane
import Lumivane.Controls

// The identity provider's sign-in page. The provider ends by sending the browser to the redirect
// URI; that navigation never happens: its URL carries the code (or token) for LvAuth.
LvWindow {
    id: root

    property url url
    // Set when the login has ended and the window closes with its outcome.
    property bool reported: false

    signal succeeded()
    signal failed()

    showCloseButton: true

    onVisibleChanged: {
        if (root.visible)
            root.reported = false
    }
    onClosing: {
        if (!root.reported && LvAuth.loginState !== LvAuth.Logined) {
            console.info("[UI] User forfeit auth.")
            LvAuth.authLogOut()
            root.report(false)
        }
    }

    function report(success: bool) {
        root.reported = true
        if (success)
            root.succeeded()
        else
            root.failed()
    }

    // Google and Apple end at their redirect URI; WeChat's page only ever leaves itself to
    // return, so everything but the first page is its answer.
    function isAnswer(target: url): bool {
        const text = String(target)
        if (LvAuth.loginType === LvAuth.WeChat)
            return text !== String(root.url)
        const redirect = LvAuth.redirectUrl
        return redirect !== "" && text.startsWith(redirect)
    }

    Connections {
        target: LvAuth
        enabled: root.visible

        function onLoginStateChanged() {
            if (LvAuth.loginState === LvAuth.Logined || LvAuth.loginState === LvAuth.LoginFailed) {
                root.report(LvAuth.loginState === LvAuth.Logined)
                root.closeWindow()
            }
        }
    }

    contentComp: WebEngineView {
        objectName: "authWebView"
        width: 500
        height: 780
        url: root.url

        onNavigationRequested: request => {
            if (!root.isAnswer(request.url))
                return
            request.action = WebEngineNavigationRequest.IgnoreRequest
            LvAuth.parseCode(request.url)
        }
    }
}
