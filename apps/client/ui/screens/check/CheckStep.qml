import QtQuick
import Kestrune.Design

// One finding of the connection check: an optional flag, a title, a subtitle (in the error
// colour when bad) and the state's mark: a progress circle, a check mark or an error mark.
Item {
    id: step

    property string title
    property string subtitle
    // "running", "good" or "bad".
    property string stepState: "running"
    // A country code for a leading flag; "" for none.
    property var flagCode: null

    implicitHeight: Math.max(52, texts.implicitHeight + 16)
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ": " + subtitle

    Flag {
        id: flag
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        visible: step.flagCode !== null && step.flagCode !== undefined
        code: step.flagCode || ""
        size: 24
    }
    Column {
        id: texts
        anchors.left: flag.visible ? flag.right : parent.left
        anchors.leftMargin: flag.visible ? 12 : 0
        anchors.right: mark.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        StyledText {
            width: parent.width
            textStyle: Theme.type.titleSmall
            text: step.title
        }
        StyledText {
            objectName: "stepSubtitle"
            width: parent.width
            textStyle: Theme.type.bodySmall
            color: step.stepState === "bad" ? Theme.colors.danger : Theme.colors.textMuted
            text: step.subtitle
        }
    }
    Item {
        id: mark
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        ProgressRing {
            anchors.centerIn: parent
            visible: step.stepState === "running"
            size: 20
        }
        Icon {
            anchors.centerIn: parent
            visible: step.stepState !== "running"
            name: step.stepState === "good" ? "check-circle" : "error-circle"
            size: 22
            color: step.stepState === "good" ? Theme.colors.accent : Theme.colors.danger
        }
    }
}
