import QtQuick
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// The two connection wishes: connect when the app opens, and block ads (which reconnects a
// live connection).
AccountSection {
    title: L10n.connectionTitle

    AccountTile {
        objectName: "autoConnectTile"
        width: parent.width
        iconName: "bolt"
        title: L10n.autoConnect
        hasSwitch: true
        switchOn: AccountScope.autoConnect
        onSwitch: value => AccountScope.setAutoConnectAsync(value)
    }
    TileDivider {}
    AccountTile {
        objectName: "blockAdsTile"
        width: parent.width
        iconName: "shield"
        title: L10n.blockAds
        subtitle: L10n.blockAdsHint
        hasSwitch: true
        switchOn: AccountScope.blockAds
        onSwitch: value => AccountScope.setBlockAdsAsync(value)
    }
}
