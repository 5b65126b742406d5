import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Design
import Kestrune.L10n
import Kestrune.Screens

// A page for writing to support, pushed from the account and check screens. After a successful
// send the form gives way to a confirmation for as long as the page is shown. Escape goes back.
FocusScope {
    id: screen

    objectName: "supportScreen"
    focus: true

    readonly property int maxLength: 4000
    property bool sending: false
    property string error: ""
    // Undefined before a successful send; then whether the answer comes by e-mail.
    property var sent: undefined
    readonly property string message: field.text.trim()
    readonly property bool canSend: !sending && message.length > 0

    Accessible.role: Accessible.Pane
    Accessible.name: L10n.supportTitle

    function back() {
        if (StackView.view) StackView.view.pop()
    }

    function send() {
        const text = message
        if (text.length === 0) return
        sending = true
        error = ""
        request.send(text, L10n.localeName).then(outcome => {
            // The page may be gone by now: then nothing of it is touched.
            if (!request) return
            if (outcome.ok) sent = outcome.value
            else error = outcome.message
            sending = false
        })
    }

    Keys.onEscapePressed: back()
    StackView.onActivated: field.forceActiveFocus()

    SupportRequest { id: request }

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: L10n.supportTitle
        backName: L10n.supportTitle
        back: () => screen.back()
    }

    Flickable {
        id: flick
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: content
            width: Math.min(560, flick.width - 48)
            x: (flick.width - width) / 2
            y: 16
            spacing: 16

            // The form, until a message went through.
            StyledText {
                objectName: "supportText"
                visible: screen.sent === undefined
                Layout.fillWidth: true
                textStyle: Theme.type.bodyMedium
                color: Theme.colors.textMuted
                text: L10n.supportText
            }
            ScrollView {
                id: scroller
                visible: screen.sent === undefined
                Layout.fillWidth: true
                // Six lines, the text scrolls inside.
                Layout.preferredHeight: 6 * fontMetrics.height + 2 * Theme.input.padding
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                TextArea {
                    id: field
                    objectName: "supportMessage"
                    focus: true
                    wrapMode: TextEdit.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    color: Theme.colors.text
                    selectionColor: Theme.colors.accentSoft
                    selectedTextColor: Theme.colors.text
                    placeholderText: L10n.supportHint
                    placeholderTextColor: Theme.colors.textMuted
                    padding: Theme.input.padding
                    inputMethodHints: Qt.ImhNone
                    Accessible.name: L10n.supportHint
                    // Longer input is cut back to the limit, so typing past it has no effect.
                    onTextChanged: if (length > screen.maxLength) remove(screen.maxLength, length)
                    Keys.onEscapePressed: screen.back()
                    // Tab leaves the field (to "Send" while it can send) instead of typing a tab.
                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    background: Rectangle {
                        radius: Theme.input.radius
                        color: Theme.input.fill
                        border.width: field.activeFocus ? Theme.input.focusedOutlineWidth : 1
                        border.color: field.activeFocus ? Theme.input.focusedOutline : Theme.input.outline
                    }
                }
            }
            FontMetrics {
                id: fontMetrics
                font: field.font
            }
            StyledText {
                objectName: "supportCounter"
                visible: screen.sent === undefined
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: -10
                textStyle: Theme.type.bodySmall
                color: Theme.colors.textMuted
                text: field.length + "/" + screen.maxLength
                Accessible.ignored: true
            }
            StyledText {
                objectName: "supportError"
                visible: screen.sent === undefined && screen.error !== ""
                Layout.fillWidth: true
                textStyle: Theme.type.bodyMedium
                color: Theme.colors.danger
                text: screen.error
            }
            FilledButton {
                id: sendButton
                objectName: "supportSend"
                visible: screen.sent === undefined
                Layout.fillWidth: true
                iconName: "send"
                text: L10n.supportSend
                enabled: screen.canSend
                action: () => screen.send()
            }

            // The confirmation.
            Icon {
                objectName: "supportSentIcon"
                visible: screen.sent !== undefined
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 32
                name: "check"
                size: 48
                color: Theme.colors.accent
            }
            StyledText {
                objectName: "supportSent"
                visible: screen.sent !== undefined
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textStyle: Theme.type.bodyLarge
                color: Theme.colors.text
                readonly property string email: AppScope.session.me && AppScope.session.me.email
                                                ? AppScope.session.me.email : ""
                text: (L10n.localeName, screen.sent === true && email !== ""
                       ? L10n.supportSentEmail(email) : L10n.supportSentTelegram)
            }
        }
    }
}
