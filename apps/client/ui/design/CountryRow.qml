import QtQuick

// A country of the country picker.
PickerRow {
    id: row

    property var country
    property var picker
    property Flickable list

    objectName: "countryRow"
    title: PickerLists.displayName(country.names, picker.language, country.code)
    selected: country.code === picker.code
    action: () => { picker.chosen = country; picker.close() }
    onActiveFocusChanged: if (activeFocus && list) list.reveal(this)
    leading: Component {
        Flag { code: row.country.code; size: 32 }
    }
}
