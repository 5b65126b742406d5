import QtQuick
import Kestrune.L10n

// The location picker sheet: "Automatic", then the locations with favourites, recent ones, a
// search when there are more than 7 entries, latency badges and favourite stars, and the
// coming-soon locations. Picking closes the sheet and chooses through the VPN controller.
BottomSheet {
    id: picker

    property QtObject vpn: null
    property QtObject latency: null

    property bool loading: false
    property string loadError: ""
    // Rows appear with a staggered entrance the first time the list is shown in an opening.
    property bool listShown: false
    // The star pressed last ({key, section}): it gets the focus back once the list is rebuilt.
    property var pendingFocus: null

    readonly property string language: L10n.localeName
    readonly property var listing: vpn && vpn.hasServers
        ? PickerLists.locationEntries(vpn.locations, vpn.comingSoon, vpn.favourites, vpn.recent,
                                      search.text, language)
        : ({ showSearch: false, empty: false, entries: [] })
    readonly property var results: latency ? latency.results : ({})

    objectName: "locationPicker"

    onAboutToShow: {
        search.text = ""
        listShown = false
        loadError = ""
        pendingFocus = null
        if (!vpn) return
        if (vpn.hasServers) {
            loading = false
            if (latency) latency.measureLocations()
        } else {
            loading = true
            vpn.loadServers().then(outcome => {
                loading = false
                if (!outcome.ok) loadError = outcome.message || L10n.errorGeneric
                else if (latency) latency.measureLocations()
            })
        }
    }
    onOpened: (listing.showSearch ? search : automaticRow).forceActiveFocus(Qt.TabFocusReason)
    onListingChanged: {
        if (listing.entries.length > 0) settle.start()
        if (pendingFocus) Qt.callLater(restoreFocus)
    }

    // The same location in the same section, else its last row (the full list).
    function restoreFocus() {
        const want = pendingFocus
        pendingFocus = null
        if (!want) return
        let best = null
        for (let i = 0; i < entries.count; ++i) {
            const entry = entries.itemAt(i)
            const d = entry ? entry.modelData : null
            if (!d || d.kind !== "location" || d.location.key !== want.key) continue
            best = entry
            if (d.section === want.section) break
        }
        if (best && best.row) best.row.focusStar()
    }

    Timer {
        id: settle
        interval: 600
        onTriggered: picker.listShown = true
    }

    function pick(key) {
        close()
        vpn.chooseLocation(key)
    }
    // A star pressed on the row of `key` in `section`: the star keeps the focus after the rebuild.
    function toggleFavourite(key, section) {
        pendingFocus = { key: key, section: section }
        vpn.toggleFavourite(key)
    }

    // What a location row is given: bindings of the picker's own and its functions, no
    // reference to the picker, which goes before its rows when its screen goes.
    function locationRow(d) {
        const key = d.location.key
        return {
            location: d.location,
            list: list,
            section: d.section,
            results: Qt.binding(() => picker.results),
            measuring: Qt.binding(() => picker.latency !== null && picker.latency.measuring),
            favourite: Qt.binding(() => picker.vpn !== null && picker.vpn.favourites.indexOf(key) >= 0),
            selected: Qt.binding(() => picker.vpn !== null && picker.vpn.location === key),
            choose: k => picker.pick(k),
            toggleFavourite: (k, section) => picker.toggleFavourite(k, section)
        }
    }

    Item {
        implicitHeight: header.implicitHeight + list.contentHeight + 16

        Column {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 8

            StyledText {
                objectName: "pickerTitle"
                width: parent.width
                leftPadding: 8
                text: L10n.chooseLocation
                textStyle: Theme.type.titleLarge
                Accessible.role: Accessible.Heading
            }

            PickerRow {
                id: automaticRow
                objectName: "automaticRow"
                width: parent.width
                title: L10n.automatic
                subtitle: L10n.automaticHint
                selected: picker.vpn !== null && picker.vpn.location === null
                action: () => picker.pick(null)
                leading: Component {
                    Rectangle {
                        width: 36
                        height: 36
                        radius: 18
                        color: Theme.colors.accentSoft
                        Icon {
                            anchors.centerIn: parent
                            name: "bolt"
                            size: 20
                            color: Theme.colors.accent
                        }
                    }
                }
            }

            SearchField {
                id: search
                width: parent.width
                visible: picker.listing.showSearch
                hint: L10n.search
                Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onUpPressed: automaticRow.forceActiveFocus(Qt.BacktabFocusReason)
            }
        }

        Flickable {
            id: list
            objectName: "locationList"
            anchors.top: header.bottom
            anchors.topMargin: 4
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            contentHeight: rows.implicitHeight + 16
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            // Keeps the focused row in view while moving with the keyboard.
            function reveal(item) {
                const pos = item.mapToItem(rows, 0, 0)
                if (pos.y < contentY) contentY = pos.y
                else if (pos.y + item.height > contentY + height)
                    contentY = Math.min(contentHeight - height, pos.y + item.height - height)
            }

            Column {
                id: rows
                width: list.width
                spacing: 2

                ProgressRing {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: picker.loading
                    size: 28
                }
                StyledText {
                    objectName: "loadError"
                    width: parent.width
                    visible: picker.loadError !== ""
                    topPadding: 16
                    horizontalAlignment: Text.AlignHCenter
                    text: picker.loadError
                    color: Theme.colors.danger
                }
                NothingFound {
                    width: parent.width
                    visible: picker.listing.empty
                }

                Repeater {
                    id: entries
                    objectName: "locationEntries"
                    model: picker.listing.entries
                    delegate: FadeSlideIn {
                        id: entry
                        required property var modelData
                        required property int index
                        readonly property Item row: loader.item
                        width: rows.width
                        delay: Motion.stagger(index)
                        immediate: picker.listShown
                        Loader {
                            id: loader
                            Component.onCompleted: {
                                const d = entry.modelData
                                if (d.kind === "label")
                                    setSource("SectionLabel.qml", { objectName: "sectionLabel", labelKey: d.label })
                                else if (d.kind === "soon")
                                    setSource("ComingSoonRow.qml", {
                                        item: d.item,
                                        language: Qt.binding(() => picker.language)
                                    })
                                else
                                    setSource("LocationRow.qml", locationRow(d))
                            }
                        }
                    }
                }
            }
        }
    }
}
