import QtQuick

// A country of the country picker. The picker hands in `language` and `selected` as bindings
// of its own and `choose` to call with the country: the row keeps no reference to the picker,
// which goes before the rows of its content when its screen goes.
PickerRow {
    id: row

    property var country
    property string language
    property var choose: null
    property Flickable list

    objectName: "countryRow"
    title: PickerLists.displayName(country.names, language, country.code)
    action: choose ? () => choose(country) : null
    onActiveFocusChanged: if (activeFocus && list) list.reveal(this)
    leading: Component {
        Flag { code: row.country.code; size: 32 }
    }
}
