pragma Singleton
import QtQuick
import Kestrune.App

// What "Download" does on the update screens.
QtObject {
    // Opens the offered installer's address, or the provider's site when the offer has no
    // download path, with the system's URL launcher.
    function downloadUpdate() {
        const url = AppScope.updates.downloadUrl
        return AppScope.openUrl(url.toString() !== "" ? url : AppScope.siteUrl())
    }
}
