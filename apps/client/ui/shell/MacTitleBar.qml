import QtQuick

// What sits around every page for the platform's title bar. Windows and Linux draw their own
// title bars, so the page passes through unchanged; the content fills this item.
Item {
    id: bar

    default property alias content: body.data

    Item {
        id: body
        anchors.fill: parent
    }
}
