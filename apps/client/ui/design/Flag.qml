import QtQuick
import Kestrune.Design

// The round flag of a country code; a globe on a soft accent disc for a code that is not two
// letters A to Z or that has no flag.
Item {
    id: flag

    property string code
    property real size: 36

    readonly property string upperCode: (code || "").toUpperCase()
    readonly property bool validCode: /^[A-Z]{2}$/.test(upperCode) && FlagSet.has(upperCode)
    readonly property bool loaded: validCode && image.status === Image.Ready
    readonly property bool showsPlaceholder: !loaded

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.ignored: true

    Image {
        id: image
        objectName: "flagImage"
        anchors.fill: parent
        source: flag.validCode ? "image://flag/" + flag.upperCode.toLowerCase() : ""
        sourceSize: Qt.size(flag.size, flag.size)
        fillMode: Image.PreserveAspectCrop
        smooth: true
        visible: flag.loaded
    }

    Rectangle {
        anchors.fill: parent
        visible: flag.loaded
        radius: width / 2
        color: "transparent"
        border.width: 0.5
        border.color: Theme.colors.border
    }

    Rectangle {
        objectName: "flagPlaceholder"
        anchors.fill: parent
        visible: !flag.loaded
        radius: width / 2
        color: Theme.colors.accentSoft

        Icon {
            anchors.centerIn: parent
            name: "globe"
            size: flag.size * 0.62
            color: Theme.colors.accent
        }
    }
}
