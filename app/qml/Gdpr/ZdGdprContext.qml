import QtQml

// The licence and privacy consent: the versions shipped with the program against the versions the
// user agreed to (settings "eulaVersion" and "gdprVersion"), and the texts in the UI language.
QtObject {
    id: root

    // The application context: settings, file contents, language variants.
    property var coreContext: null
    property bool checkEulaOnInited: false
    property bool checkGdprOnInited: false
    property var uiLanguages: root.coreContext ? root.coreContext.uiLanguages() : []
    readonly property int eulaVersion: root.readVersion("qrc:/eula/eula.version")
    readonly property int gdprVersion: root.readVersion("qrc:/gdpr/gdpr.version")
    property bool eulaAgreed: false
    property bool gdprAgreed: false
    readonly property url eulaUrl: root.selectUrl("qrc:/eula/eula.html")
    readonly property url gdprUrl: root.selectUrl("qrc:/gdpr/gdpr.html")
    readonly property string eulaContent: root.coreContext ? root.coreContext.urlFileContent(root.eulaUrl) : ""
    readonly property string gdprContent: root.coreContext ? root.coreContext.urlFileContent(root.gdprUrl) : ""

    // Hooks: called before the choice is stored, and with the result of each check.
    property var doBeforeAgreeEula: null
    property var doBeforeAgreeGdpr: null
    property var doBeforeDisagreeGdpr: null
    property var checkEulaAction: null
    property var checkGdprAction: null

    function readVersion(source: string): int {
        if (!root.coreContext)
            return 0
        const value = parseInt(root.coreContext.urlFileContent(source))
        return isNaN(value) ? 0 : value
    }

    function selectUrl(source: string): url {
        if (!root.coreContext)
            return source
        return root.coreContext.urlSelect(source, root.uiLanguages)
    }

    function storedVersion(key: string): int {
        const value = parseInt(root.coreContext ? root.coreContext.setting(key, 0) : 0)
        return isNaN(value) ? 0 : value
    }

    function callHook(hook: var, argument: var) {
        if (typeof hook === "function")
            hook(argument)
    }

    function checkEula() {
        root.eulaAgreed = root.storedVersion("eulaVersion") >= root.eulaVersion
        root.callHook(root.checkEulaAction, root.eulaAgreed)
    }

    function checkGdpr() {
        root.gdprAgreed = root.storedVersion("gdprVersion") >= root.gdprVersion
        root.callHook(root.checkGdprAction, root.gdprAgreed)
    }

    function agreeEula() {
        root.callHook(root.doBeforeAgreeEula, true)
        root.coreContext.setSetting("eulaVersion", root.eulaVersion)
        root.eulaAgreed = true
    }

    function agreeGdpr() {
        root.callHook(root.doBeforeAgreeGdpr, true)
        root.coreContext.setSetting("gdprVersion", root.gdprVersion)
        root.gdprAgreed = true
    }

    function disagreeGdpr() {
        root.callHook(root.doBeforeDisagreeGdpr, false)
        root.coreContext.setSetting("gdprVersion", 0)
        root.gdprAgreed = false
    }

    Component.onCompleted: {
        if (root.checkEulaOnInited)
            root.checkEula()
        if (root.checkGdprOnInited)
            root.checkGdpr()
    }
}
