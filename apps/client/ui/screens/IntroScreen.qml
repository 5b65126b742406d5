import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Design
import Kestrune.L10n

// The three onboarding pages a signed-out user sees until the intro is marked as seen. "Skip"
// and, on the last page, "Get started" mark it; the shell then shows the sign-in screen.
// Keys: Tab moves between the two buttons, Enter or Space presses, Left and Right turn pages.
FocusScope {
    id: intro
    focus: true

    objectName: "introScreen"
    // 0, 1 or 2.
    property int currentPage: 0
    readonly property int pageCount: 3
    readonly property bool lastPage: currentPage === pageCount - 1
    readonly property alias pages: pages
    // The next button's label, and the one it shows while the change cross-fades (320 ms).
    readonly property string nextLabel: lastPage ? L10n.introStart : L10n.introNext
    property string shownLabel: nextLabel
    property real labelOpacity: 1

    Accessible.role: Accessible.Pane
    Accessible.name: L10n.appTagline

    function finish() { AppScope.onboarding.markSeenAsync(false) }

    function goTo(index) {
        const target = Math.max(0, Math.min(pageCount - 1, index))
        if (target === currentPage) return
        currentPage = target
        turn.stop()
        const x = target * pages.width
        if (Motion.reduceMotion) {
            pages.contentX = x
        } else {
            turn.from = pages.contentX
            turn.to = x
            turn.start()
        }
    }
    function next() {
        if (lastPage) finish()
        else goTo(currentPage + 1)
    }

    onNextLabelChanged: {
        if (Motion.reduceMotion) {
            labelSwap.stop()
            labelOpacity = 1
            shownLabel = nextLabel
        } else {
            labelSwap.restart()
        }
    }
    SequentialAnimation {
        id: labelSwap
        NumberAnimation {
            target: intro; property: "labelOpacity"; to: 0; duration: 160
            easing.type: Easing.InCubic
        }
        ScriptAction { script: intro.shownLabel = intro.nextLabel }
        NumberAnimation {
            target: intro; property: "labelOpacity"; to: 1; duration: 160
            easing.type: Easing.OutCubic
        }
    }

    Keys.onLeftPressed: goTo(currentPage - 1)
    Keys.onRightPressed: goTo(currentPage + 1)

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.colors.backdrop[0] }
            GradientStop { position: 0.5; color: Theme.colors.backdrop[1] }
            GradientStop { position: 1; color: Theme.colors.backdrop[2] }
        }
    }

    ColumnLayout {
        id: column
        width: Math.min(480, intro.width)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 12
        anchors.bottomMargin: 28
        spacing: 0

        TextButton {
            id: skip
            objectName: "introSkip"
            Layout.alignment: Qt.AlignRight
            Layout.rightMargin: 12
            Layout.maximumWidth: column.width - 24
            text: L10n.introSkip
            action: () => intro.finish()
            enabled: !intro.lastPage
            opacity: intro.lastPage ? 0 : 1
            Behavior on opacity {
                enabled: !Motion.reduceMotion
                NumberAnimation { duration: 200 }
            }
        }

        ListView {
            id: pages
            objectName: "introPages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            model: 3
            keyNavigationEnabled: false
            onContentXChanged: {
                if (moving && width > 0) intro.currentPage = Math.round(contentX / width)
            }
            onMovementEnded: if (width > 0) intro.currentPage = Math.round(contentX / width)
            onWidthChanged: if (!turn.running) contentX = intro.currentPage * width

            delegate: Item {
                id: page
                required property int index
                width: pages.width
                height: pages.height

                readonly property var headlines: [L10n.appTagline, L10n.introTitle2, L10n.introTitle3]
                readonly property var texts: [L10n.introText1, L10n.introText2, L10n.introText3]

                ColumnLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    spacing: 12

                    Loader {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.minimumHeight: 120
                        sourceComponent: [connectPicture, routesPicture, giftPicture][page.index]
                    }
                    StyledText {
                        objectName: "introHeadline" + page.index
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        textStyle: Theme.type.headlineMedium
                        font.weight: Font.Bold
                        text: page.headlines[page.index]
                    }
                    StyledText {
                        objectName: "introText" + page.index
                        Layout.fillWidth: true
                        Layout.bottomMargin: 8
                        horizontalAlignment: Text.AlignHCenter
                        textStyle: Theme.type.bodyLarge
                        text: page.texts[page.index]
                    }
                }
            }
        }

        Dots {
            id: dots
            objectName: "introDots"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            Layout.bottomMargin: 24
            current: intro.currentPage
        }

        FilledButton {
            id: nextButton
            objectName: "introNext"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            focus: true
            text: intro.shownLabel
            action: () => intro.next()
            // The label fades out and the new one in when it changes.
            foreground: Qt.rgba(Theme.filledButton.text.r, Theme.filledButton.text.g,
                                Theme.filledButton.text.b, intro.labelOpacity)
        }
    }

    NumberAnimation {
        id: turn
        target: pages
        property: "contentX"
        duration: 450
        easing.type: Easing.OutCubic
    }

    Component {
        id: connectPicture
        ConnectPicture {}
    }
    Component {
        id: routesPicture
        RoutesPicture {}
    }
    Component {
        id: giftPicture
        GiftPicture { shown: intro.lastPage }
    }
}
