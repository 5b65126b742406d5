pragma Singleton
import QtQuick

// Which top-level screen the shell shows, by the key the switcher compares. First match wins:
// a required update, then the session still loading, then signed out (intro until seen), then
// signed in.
QtObject {
    readonly property var keys: ["update", "splash", "intro", "sign-in", "home"]

    function decide(updateRequired, sessionStatus, introSeen) {
        if (updateRequired) return "update"
        if (sessionStatus === "loading") return "splash"
        if (sessionStatus === "signedOut") return introSeen ? "sign-in" : "intro"
        return "home"
    }
}
