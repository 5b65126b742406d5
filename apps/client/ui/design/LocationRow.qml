import QtQuick

// A location of the location picker: flag, name, latency (or a progress ring while measuring)
// and the favourite star. The picker hands in `results`, `measuring`, `favourite` and
// `selected` as bindings of its own, `choose` to call with the location's key and
// `toggleFavourite` with the key and the section: the row keeps no reference to the picker,
// which goes before the rows of its content when its screen goes.
PickerRow {
    id: row

    property var location
    property Flickable list
    property string section
    property var results: ({})
    property bool measuring: false
    property bool favourite: false
    property var choose: null
    property var toggleFavourite: null

    readonly property bool measured: !!results && results.hasOwnProperty(location.key)

    objectName: "locationRow"
    title: location.name
    action: choose ? () => choose(location.key) : null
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
                visible: !row.measured && row.measuring
                size: 16
            }
            StarButton {
                id: star
                anchors.verticalCenter: parent.verticalCenter
                favourite: row.favourite
                action: row.toggleFavourite ? () => row.toggleFavourite(row.location.key, row.section)
                                            : null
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
