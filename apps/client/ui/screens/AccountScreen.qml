import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// The signed-in user's page, pushed from the home screen: the access, the devices, the
// invitation, the connection wishes, appearance and language, help, and signing out. The device
// list and the invitation are asked for once per visit, when the account has a subscription.
FocusScope {
    id: screen

    readonly property var me: AppScope.session.me
    readonly property var subscription: me ? me.subscription : null
    readonly property bool hasHeader: !!me && (!!me.email || me.telegram)
    // The device list: {state: "loading" | "loaded" | "failed", value, message}; null until asked.
    property var devices: null
    property var referral: null
    property bool signingOut: false
    readonly property bool atDeviceLimit: !!devices && devices.state === "loaded"
        && devices.value.devices.length >= devices.value.limit
    readonly property string languageName: {
        const code = AppScope.locale.language
        const row = AppScope.locale.languageTable.find(r => r.code === code)
        return row ? row.name : L10n.systemLanguage
    }

    objectName: "accountScreen"
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: L10n.account

    function back() {
        if (StackView.view) StackView.view.pop()
    }
    function push(url) {
        if (StackView.view) StackView.view.push(Qt.resolvedUrl(url))
    }
    function startRequests() {
        if (devices !== null || !subscription) return
        devices = { state: "loading" }
        AccountScope.devicesAsync().then(outcome => {
            if (!screen) return
            devices = outcome.ok ? { state: "loaded", value: outcome.value }
                                 : { state: "failed", message: outcome.message }
        })
        AppScope.referralAsync().then(outcome => {
            if (screen && outcome.ok) referral = outcome.value
        })
    }
    function siteRoot() {
        const url = AppScope.siteUrl().toString()
        const match = url.match(/^[a-z][a-z0-9+.-]*:\/\/[^\/?#]+/i)
        return match ? match[0] : url.replace(/\/$/, "")
    }
    function deleteAccount() {
        AppScope.openUrl(siteRoot() + "/" + L10n.localeName + "/privacy#delete")
    }
    function chooseLanguage() { languageSheet.open() }
    function addCode() { codeDialog.open() }
    function signOut() {
        if (signingOut) return
        signingOut = true
        // The service forgets this user first; an unreachable service is no obstacle.
        AccountScope.forgetAsync().then(() => {
            AppScope.session.signOutAsync().then(() => {
                // The shell's switch shows the sign-in (or intro) screen under the pages.
                const view = screen ? screen.StackView.view : null
                if (view) view.pop(null)
            })
        })
    }

    Component.onCompleted: startRequests()
    onSubscriptionChanged: startRequests()
    Keys.onEscapePressed: back()
    StackView.onActivated: forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: L10n.account
        backName: L10n.account
        back: () => screen.back()
    }

    Flickable {
        id: flick
        objectName: "accountList"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: content.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        // Keeps the focused control in view while tabbing.
        function reveal(item) {
            if (!item) return
            const p = item.mapToItem(content, 0, 0)
            if (p.y < contentY) contentY = Math.max(0, p.y - 16)
            else if (p.y + item.height > contentY + height)
                contentY = Math.min(contentHeight - height, p.y + item.height - height + 16)
        }
        Connections {
            target: screen.Window.window
            function onActiveFocusItemChanged() {
                let item = screen.Window.window.activeFocusItem
                for (let p = item; p; p = p.parent) {
                    if (p === content) { flick.reveal(item); return }
                }
            }
        }

        ColumnLayout {
            id: content
            width: Math.min(560, flick.width - 40)
            x: (flick.width - width) / 2
            y: 16
            spacing: 24

            // Entrance order: the first present block enters first.
            readonly property int headerIndex: 0
            readonly property int accessIndex: screen.hasHeader ? 1 : 0
            readonly property int restIndex: accessIndex + (screen.subscription ? 2 : 0)

            FadeSlideIn {
                Layout.fillWidth: true
                visible: screen.hasHeader
                delay: Motion.stagger(content.headerIndex, 450, 60)
                RowLayout {
                    objectName: "accountHeader"
                    spacing: 14
                    Avatar {
                        objectName: "avatar"
                        account: screen.me
                        size: 52
                    }
                    StyledText {
                        objectName: "signedInAs"
                        Layout.fillWidth: true
                        textStyle: Theme.type.bodyLarge
                        color: Theme.colors.text
                        font.weight: 500
                        text: screen.me && screen.me.email
                              ? (L10n.localeName, L10n.signedInAs(screen.me.email))
                              : L10n.signedInWithTelegram
                    }
                }
            }

            FadeSlideIn {
                Layout.fillWidth: true
                visible: !!screen.subscription
                delay: Motion.stagger(content.accessIndex, 450, 60)
                AccessCard {
                    subscription: screen.subscription
                    onPlans: () => AppScope.openPlansAsync(L10n.localeName)
                    onCode: () => screen.addCode()
                }
            }

            FadeSlideIn {
                Layout.fillWidth: true
                visible: !!screen.subscription
                delay: Motion.stagger(content.accessIndex + 1, 450, 60)
                AccountSection {
                    objectName: "devicesSection"
                    title: L10n.devicesTitle + (screen.devices && screen.devices.state === "loaded"
                        ? " · " + (L10n.localeName, L10n.devicesUsed(screen.devices.value.devices.length,
                                                                       screen.devices.value.limit))
                        : "")
                    Item {
                        width: parent.width
                        visible: !screen.devices || screen.devices.state === "loading"
                        height: visible ? 72 : 0
                        ProgressRing { anchors.centerIn: parent; size: 24 }
                    }
                    StyledText {
                        objectName: "devicesError"
                        width: parent.width
                        visible: !!screen.devices && screen.devices.state === "failed"
                        padding: 16
                        color: Theme.colors.textMuted
                        text: visible ? screen.devices.message : ""
                    }
                    // At the limit: no new device can connect until one is removed.
                    Rectangle {
                        objectName: "deviceLimitNote"
                        width: parent.width
                        visible: screen.atDeviceLimit
                        height: visible ? limitNote.implicitHeight + 24 : 0
                        color: Theme.colors.warningSoft
                        RowLayout {
                            id: limitNote
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 32
                            spacing: 10
                            Icon { name: "devices"; size: 18; color: Theme.colors.warning }
                            StyledText {
                                Layout.fillWidth: true
                                font.pixelSize: 13
                                color: Theme.colors.text
                                text: screen.atDeviceLimit
                                      ? (L10n.localeName, L10n.deviceLimitTitle + ". "
                                         + L10n.deviceLimitText(screen.devices.value.limit)) : ""
                            }
                        }
                    }
                    DevicesList {
                        objectName: "devicesList"
                        width: parent.width
                        visible: !!screen.devices && screen.devices.state === "loaded"
                        devices: visible ? screen.devices.value : null
                        onReplaced: value => screen.devices = { state: "loaded", value: value }
                        onFailed: message => snack.show(message)
                    }
                }
            }

            FadeSlideIn {
                Layout.fillWidth: true
                visible: !!screen.subscription && !!screen.referral
                AccountSection {
                    objectName: "inviteSection"
                    title: L10n.inviteTitle
                    innerPadding: 16
                    InviteCard {
                        width: parent.width
                        referral: screen.referral
                        visible: !!screen.referral
                        onCopied: snack.show(L10n.inviteLinkCopied)
                    }
                }
            }

            FadeSlideIn {
                Layout.fillWidth: true
                delay: Motion.stagger(content.restIndex, 450, 60)
                ConnectionSection {}
            }

            FadeSlideIn {
                Layout.fillWidth: true
                delay: Motion.stagger(content.restIndex + 1, 450, 60)
                AccountSection {
                    title: L10n.settingsTitle
                    AppearanceTile {}
                    TileDivider {}
                    AccountTile {
                        objectName: "languageTile"
                        width: parent.width
                        iconName: "translate"
                        title: L10n.language
                        value: screen.languageName
                        tapAction: () => screen.chooseLanguage()
                    }
                }
            }

            FadeSlideIn {
                Layout.fillWidth: true
                delay: Motion.stagger(content.restIndex + 2, 450, 60)
                AccountSection {
                    title: L10n.helpTitle
                    AccountTile {
                        objectName: "supportTile"
                        width: parent.width
                        iconName: "forum"
                        title: L10n.contactSupport
                        tapAction: () => screen.push("SupportScreen.qml")
                    }
                    TileDivider {}
                    AccountTile {
                        objectName: "deleteAccountTile"
                        width: parent.width
                        iconName: "person-remove"
                        title: L10n.deleteAccount
                        tapAction: () => screen.deleteAccount()
                    }
                    TileDivider { visible: !!screen.subscription && screen.subscription.active }
                    AccountTile {
                        objectName: "checkTile"
                        width: parent.width
                        visible: !!screen.subscription && screen.subscription.active
                        iconName: "network-check"
                        title: L10n.checkTitle
                        tapAction: () => screen.push("CheckScreen.qml")
                    }
                }
            }

            FadeSlideIn {
                Layout.fillWidth: true
                Layout.topMargin: 4
                delay: Motion.stagger(content.restIndex + 3, 450, 60)
                OutlinedButton {
                    objectName: "signOutButton"
                    text: L10n.signOut
                    iconName: "logout"
                    busy: screen.signingOut
                    foreground: Theme.colors.danger
                    outline: Qt.rgba(Theme.colors.danger.r, Theme.colors.danger.g, Theme.colors.danger.b, 0.4)
                    action: screen.signingOut ? null : () => screen.signOut()
                }
            }

            StyledText {
                objectName: "versionText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: Theme.colors.textFaint
                text: "Kestrune 0.1.2"
            }
        }
    }

    AccountSnackBar {
        id: snack
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
    }

    LanguageSheet {
        id: languageSheet
        onChosen: code => AppScope.locale.chooseAsync(code)
    }

    CodeDialog {
        id: codeDialog
        onRedeemed: result => snack.show((L10n.localeName, L10n.codeAdded(
            result.days, AccountScope.longDate(result.expiresAt, L10n.localeName))))
    }
}
