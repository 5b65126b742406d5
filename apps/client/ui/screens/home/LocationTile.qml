import QtQuick
import Kestrune.Design
import Kestrune.L10n

// The location choice: the chosen location, or "Automatic" (with the server in use while
// connected), its latency when measured, and an arrow. Pressing it opens the location picker.
Pressable {
    id: tile

    property QtObject vpn: null
    property QtObject latency: null
    property var openPicker: null

    readonly property var location: vpn ? vpn.location : null
    readonly property bool chosen: location !== null && location !== undefined
    readonly property var server: vpn && vpn.state === "connected" ? vpn.server : null
    readonly property string countryCode: chosen ? String(location).split("|")[0] : server ? server.countryCode : ""
    readonly property string title: chosen ? String(location).substring(String(location).indexOf("|") + 1)
                                           : L10n.automatic
    readonly property string subtitle: chosen ? L10n.chooseLocation
                                              : server ? server.name : L10n.automaticHint
    readonly property string latencyKey: chosen ? String(location) : server ? server.key : ""
    readonly property var results: latency ? latency.results : ({})
    readonly property bool measured: latencyKey !== "" && results.hasOwnProperty(latencyKey)

    objectName: "locationTile"
    pressedScale: 0.98
    focusRadius: Theme.shape.card
    accessibleName: title + ". " + subtitle + (measured ? ". " + badge.label : "")
    action: openPicker

    Rectangle {
        implicitWidth: 400
        implicitHeight: Math.max(76, texts.implicitHeight + 28)
        radius: Theme.cardStyle.radius
        color: Theme.cardStyle.fill
        border.width: 1
        border.color: Theme.cardStyle.outline

        Item {
            id: picture
            anchors.left: parent.left
            anchors.leftMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40

            Flag {
                objectName: "locationFlag"
                anchors.centerIn: parent
                visible: tile.chosen || tile.server !== null
                code: tile.countryCode
                size: 40
            }
            Rectangle {
                objectName: "automaticIcon"
                anchors.fill: parent
                visible: !tile.chosen && tile.server === null
                radius: width / 2
                color: Theme.colors.accentSoft
                Icon {
                    anchors.centerIn: parent
                    name: "bolt"
                    size: 22
                    color: Theme.colors.accent
                }
            }
            // The server in use was picked automatically.
            Rectangle {
                objectName: "automaticBadge"
                visible: !tile.chosen && tile.server !== null
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: -3
                width: 20
                height: 20
                radius: 10
                color: Theme.brand
                border.width: 2
                border.color: Theme.cardStyle.fill
                Icon {
                    anchors.centerIn: parent
                    name: "bolt"
                    size: 12
                    color: Theme.textOnBrand
                }
            }
        }
        Column {
            id: texts
            anchors.left: picture.right
            anchors.leftMargin: 14
            anchors.right: trailing.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            StyledText {
                objectName: "locationTitle"
                width: parent.width
                textStyle: Theme.type.titleMedium
                text: tile.title
            }
            StyledText {
                objectName: "locationSubtitle"
                width: parent.width
                textStyle: Theme.type.bodySmall
                color: Theme.colors.textMuted
                text: tile.subtitle
            }
        }
        Row {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            LatencyBadge {
                id: badge
                objectName: "locationLatency"
                anchors.verticalCenter: parent.verticalCenter
                visible: tile.measured
                ms: tile.measured ? tile.results[tile.latencyKey] : null
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron-right"
                size: 20
                color: Theme.colors.textMuted
            }
        }
    }
}
