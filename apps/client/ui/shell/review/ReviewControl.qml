import QtQuick
import Kestrune.Design

// What the review program changes in the shell between two pictures.
QtObject {
    property var app
    readonly property bool settled: Theme.darkness === 0 || Theme.darkness === 1

    function push(url) { app.navigator.push(Qt.createComponent(url)) }
    function pop() { app.navigator.pop(null) }
    function introPage(index) { app.currentScreen.goTo(index) }
    function typeMessage(text) {
        const page = app.navigator.currentItem
        findChild(page, "supportMessage").text = text
    }
    function pressSend() { findChild(app.navigator.currentItem, "supportSend").tap() }
    function findChild(item, name) {
        if (!item) return null
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findChild(item.children[i], name)
            if (found) return found
        }
        if (item.contentItem && item.contentItem !== item) return findChild(item.contentItem, name)
        return null
    }
}
