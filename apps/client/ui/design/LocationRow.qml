import QtQuick

// A location of the location picker: flag, name, latency (or a progress ring while measuring)
// and the favourite star.
PickerRow {
    id: row

    property var location
    property var picker
    property Flickable list
    property string section

    readonly property var results: picker.results
    readonly property bool measured: results.hasOwnProperty(location.key)

    objectName: "locationRow"
    title: location.name
    selected: picker.vpn !== null && picker.vpn.location === location.key
    action: () => picker.pick(location.key)
    onActiveFocusChanged: if (activeFocus && list) list.reveal(this)
    signal starFocusWanted()
    function focusStar() { starFocusWanted() }

    leading: Component {
        Flag { code: row.location.countryCode; size: 36 }
    }
    trailing: Component {
        Row {
            spacing: 6
            LatencyBadge {
                anchors.verticalCenter: parent.verticalCenter
                visible: row.measured
                ms: row.measured ? row.results[row.location.key] : null
            }
            ProgressRing {
                anchors.verticalCenter: parent.verticalCenter
                visible: !row.measured && row.picker.latency !== null && row.picker.latency.measuring
                size: 16
            }
            StarButton {
                id: star
                anchors.verticalCenter: parent.verticalCenter
                favourite: row.picker.vpn !== null
                           && row.picker.vpn.favourites.indexOf(row.location.key) >= 0
                action: () => {
                    row.picker.pendingFocus = { key: row.location.key, section: row.section }
                    row.picker.vpn.toggleFavourite(row.location.key)
                }
                onActiveFocusChanged: if (activeFocus && row.list) row.list.reveal(row)
                Keys.onUpPressed: row.forceActiveFocus(Qt.BacktabFocusReason)
                Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Connections {
                    target: row
                    function onStarFocusWanted() { star.forceActiveFocus(Qt.TabFocusReason) }
                }
            }
        }
    }
}
