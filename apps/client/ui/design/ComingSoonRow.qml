import QtQuick
import Kestrune.L10n

// A location that is not offered yet: flag and name at half opacity with a clock, not pickable.
// The picker hands in `language` as a binding of its own rather than itself, as it goes before
// the rows of its content when its screen goes.
PickerRow {
    id: row

    property var item
    property string language
    readonly property string name: PickerLists.displayName(item.names, language, item.countryCode)

    objectName: "comingSoonRow"
    title: name
    accessibleName: name + ", " + L10n.comingSoon
    action: null
    opacity: 0.5
    leading: Component {
        Flag { code: row.item.countryCode; size: 36 }
    }
    trailing: Component {
        Icon { name: "clock"; size: 18; color: Theme.colors.textMuted }
    }
}
