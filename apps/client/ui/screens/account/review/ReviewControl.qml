import QtQuick
import Kestrune.App
import Kestrune.Design

// What the review program does in the app between two pictures of the sign-in and account
// screens.
QtObject {
    property var app
    readonly property bool settled: Theme.darkness === 0 || Theme.darkness === 1

    function typeEmail(text) { find(app.currentScreen, "emailFieldInput").text = text }
    function sendCode(email) { AppScope.signIn.sendCode(email) }
    function enterCode(code) { find(app.currentScreen, "codeFieldInput").text = code }
    function startTelegram() { app.currentScreen.startTelegram() }
    function openAccount() { app.navigator.push(Qt.resolvedUrl("qrc:/Kestrune/Screens/AccountScreen.qml")) }
    function account() { return app.navigator.currentItem }
    function chooseLanguage() { account().chooseLanguage() }
    function addCode() { account().addCode() }
    // The question before a device goes, for the first device that is not this one.
    function askToRemoveDevice() {
        const page = account()
        const other = page.devices.value.devices.find(d => !d.current)
        find(page, "device-" + other.id).removeRequested()
    }
    // The page has filled in: no page transition under way, and with a subscription the device
    // list and the invitation came.
    function accountReady() {
        const page = account()
        return !!page && page.objectName === "accountScreen" && !app.navigator.busy
            && (!page.subscription || (!!page.devices && page.devices.state !== "loading"
                                       && !!page.referral))
    }
    function scrollToEnd() {
        const list = find(account(), "accountList")
        list.contentY = list.contentHeight - list.height
    }
    // The code field has the keyboard once the dialog is open.
    function typeRedeemCode(text) {
        const input = app.activeFocusItem
        if (!input || input.objectName !== "redeemCodeFieldInput") return false
        input.text = text
        input.accepted()
        return true
    }
    function find(item, name) {
        if (!item) return null
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name)
            if (found) return found
        }
        if (item.contentItem && item.contentItem !== item) return find(item.contentItem, name)
        return null
    }
}
