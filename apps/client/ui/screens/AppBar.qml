import QtQuick
import QtQuick.Layouts
import Kestrune.Design

// The bar on top of a pushed page: a back button and the title at the start, flat, on the page
// background. Back (the button, or Escape anywhere on the page) runs `back`.
Rectangle {
    id: bar

    property string title
    property string backName
    property var back: null

    implicitHeight: Math.max(64, titleText.contentHeight + 24)
    color: Theme.appBar.fill

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 16
        spacing: 4

        Pressable {
            objectName: "appBarBack"
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            accessibleName: bar.backName
            focusRadius: 24
            action: bar.back
            Item {
                Icon {
                    anchors.centerIn: parent
                    name: "arrow-back"
                    size: 24
                    color: Theme.appBar.foreground
                }
            }
        }
        StyledText {
            id: titleText
            Layout.fillWidth: true
            textStyle: Theme.type.titleLarge
            color: Theme.appBar.foreground
            text: bar.title
            Accessible.role: Accessible.Heading
        }
    }
}
