import QtQuick

// The keyboard focus outline drawn around its parent while the parent has active focus.
Rectangle {
    property real cornerRadius: 12
    property bool shown: parent && parent.activeFocus

    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius + 3
    color: "transparent"
    border.width: Theme.focusRingWidth
    border.color: Theme.focusRing
    visible: shown
    Accessible.ignored: true
}
