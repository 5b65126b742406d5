import QtQuick
import Kestrune.L10n

// A location that is not offered yet: flag and name at half opacity with a clock, not pickable.
PickerRow {
    id: row

    property var item
    property var picker
    readonly property string name: PickerLists.displayName(item.names, picker.language, item.countryCode)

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
