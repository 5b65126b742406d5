import QtQuick
import Kestrune.L10n

// The country picker sheet (85 % of the window high): a search, the featured countries, a
// divider and the others. show(countries, code) opens it with `code` marked; `finished` gives
// the picked country, or null when the sheet was dismissed.
BottomSheet {
    id: picker

    property var countries: []
    property string code
    property var chosen: null

    readonly property string language: L10n.localeName
    readonly property var listing: PickerLists.countryEntries(countries, search.text, language)

    signal finished(var country)

    objectName: "countryPicker"
    fixedHeightRatio: 0.85

    function choose(country) {
        chosen = country
        close()
    }
    function show(list, current) {
        countries = list
        code = current || ""
        open()
    }

    onAboutToShow: {
        search.text = ""
        chosen = null
    }
    onOpened: search.forceActiveFocus(Qt.TabFocusReason)
    onClosed: finished(chosen)

    Item {
        Column {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 10

            StyledText {
                width: parent.width
                leftPadding: 8
                text: L10n.yourCountry
                textStyle: Theme.type.titleLarge
                Accessible.role: Accessible.Heading
            }
            SearchField {
                id: search
                width: parent.width
                hint: L10n.search
                Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            }
        }

        Flickable {
            id: list
            objectName: "countryList"
            anchors.top: header.bottom
            anchors.topMargin: 6
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            contentHeight: rows.implicitHeight + 16
            clip: true
            boundsBehavior: Flickable.StopAtBounds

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

                NothingFound {
                    width: parent.width
                    visible: picker.listing.empty
                }
                Repeater {
                    objectName: "countryEntries"
                    model: picker.listing.entries
                    delegate: Loader {
                        required property var modelData
                        width: rows.width
                        Component.onCompleted: {
                            if (modelData.kind === "divider") {
                                setSource("PickerDivider.qml", {})
                                return
                            }
                            const country = modelData.country
                            setSource("CountryRow.qml", {
                                country: country,
                                list: list,
                                language: Qt.binding(() => picker.language),
                                selected: Qt.binding(() => country.code === picker.code),
                                choose: c => picker.choose(c)
                            })
                        }
                    }
                }
            }
        }
    }
}
