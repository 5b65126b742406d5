import QtQuick
import Qt5Compat.GraphicalEffects
import Kestrune.App
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// The way in while signed out: a code sent by e-mail, or a login confirmed in Telegram. The
// steps and requests are those of the sign-in flow (AppScope.signIn); once signed in, the shell
// replaces this screen. The screen itself never navigates.
FocusScope {
    id: screen

    readonly property var flow: AppScope.signIn
    readonly property string step: flow.step
    // The address stays in its field when the steps change.
    property string emailText: flow.email
    // Typing hides the error line until the next error comes.
    property bool errorDismissed: false
    readonly property bool errorShown: flow.error !== "" && !errorDismissed
    readonly property string flowError: flow.error
    property bool telegramStarting: false
    readonly property Item currentStep: switcher.currentItem

    objectName: "signInScreen"
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: L10n.signInTitle

    onFlowErrorChanged: errorDismissed = false
    function dismissError() { if (flow.error !== "") errorDismissed = true }
    function startTelegram() {
        telegramStarting = true
        flow.startTelegram()
    }
    Connections {
        target: screen.flow
        function onChanged() { if (!screen.flow.busy) screen.telegramStarting = false }
    }
    function componentFor(key) {
        return key === "code" ? codeStep : key === "telegram" ? telegramStep : emailStep
    }
    function showStep() {
        if (switcher.key === step) return
        switcher.component = componentFor(step)
        switcher.key = step
    }
    onStepChanged: showStep()
    Component.onCompleted: showStep()
    // Whatever was under way ends with the screen.
    Component.onDestruction: flow.reset()

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.colors.backdrop[0] }
            GradientStop { position: 0.5; color: Theme.colors.backdrop[1] }
            GradientStop { position: 1; color: Theme.colors.backdrop[2] }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, content.height + 64)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            width: Math.min(420, flick.width - 48)
            x: (flick.width - width) / 2
            y: Math.max(32, (flick.height - height) / 2)
            spacing: 0

            // The brand mark over its halo, fading in and growing from 85 %.
            Item {
                id: hero
                width: parent.width
                height: 150
                property real progress: Motion.reduceMotion ? 1 : 0
                NumberAnimation on progress {
                    running: !Motion.reduceMotion
                    from: 0; to: 1; duration: 900; easing.type: Easing.OutCubic
                }
                GlowHalo {
                    anchors.centerIn: parent
                    diameter: 150
                    opacity: hero.progress
                }
                Item {
                    id: mark
                    anchors.centerIn: parent
                    width: 76
                    height: 76
                    opacity: hero.progress
                    scale: 0.85 + 0.15 * hero.progress
                    Rectangle {
                        id: tileShape
                        anchors.fill: parent
                        radius: 20
                        color: Theme.brand
                        visible: false
                    }
                    DropShadow {
                        anchors.fill: tileShape
                        source: tileShape
                        radius: 18
                        samples: 25
                        verticalOffset: 6
                        color: Qt.rgba(0, 0.2, 0.5, Theme.dark ? 0.45 : 0.22)
                    }
                    LogoMark {
                        anchors.fill: parent
                        size: 76
                    }
                }
            }

            FadeSlideIn {
                width: parent.width
                delay: 120
                StyledText {
                    objectName: "tagline"
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: Theme.type.headlineMedium
                    font.weight: 700
                    text: L10n.appTagline
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }

            Item { width: 1; height: 24 }

            FadeSlideIn {
                width: parent.width
                delay: 220
                Rectangle {
                    id: card
                    implicitHeight: switcher.height + 48
                    radius: Theme.cardStyle.radius
                    color: Theme.cardStyle.fill
                    border.width: 1
                    border.color: Theme.cardStyle.outline

                    SoftSwitcher {
                        id: switcher
                        objectName: "signInSteps"
                        x: 24
                        y: 24
                        width: card.width - 48
                        height: currentItem ? currentItem.implicitHeight : 0
                        duration: 320
                        alignment: Qt.AlignTop | Qt.AlignHCenter
                        focus: true
                        Behavior on height {
                            enabled: !Motion.reduceMotion
                            NumberAnimation { duration: 300; easing.type: Easing.OutCubic }
                        }
                        onCurrentItemChanged: if (currentItem) currentItem.forceActiveFocus()
                    }
                }
            }
        }
    }

    Component { id: emailStep; EmailStep { host: screen } }
    Component { id: codeStep; CodeStep { host: screen } }
    Component { id: telegramStep; TelegramStep { host: screen } }
}
