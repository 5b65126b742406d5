import QtQuick

// One child of a SoftSwitcher: fades with `progress` and slides from 4 % of its height below
// its place. The content is placed by the switcher's alignment.
Item {
    id: slot

    property real progress: 1
    property int alignment: Qt.AlignTop | Qt.AlignHCenter
    property Item content: null

    opacity: progress
    transform: Translate { y: slot.height * 0.04 * (1 - slot.progress) }

    function place() {
        if (!content) return
        content.parent = slot
        content.width = Qt.binding(() => content.implicitWidth > 0
                                   ? Math.min(content.implicitWidth, slot.width) : slot.width)
        content.height = Qt.binding(() => content.implicitHeight > 0
                                    ? Math.min(content.implicitHeight, slot.height) : slot.height)
        content.x = Qt.binding(() => (slot.alignment & Qt.AlignLeft) ? 0
                               : (slot.alignment & Qt.AlignRight) ? slot.width - content.width
                               : (slot.width - content.width) / 2)
        content.y = Qt.binding(() => (slot.alignment & Qt.AlignTop) ? 0
                               : (slot.alignment & Qt.AlignBottom) ? slot.height - content.height
                               : (slot.height - content.height) / 2)
    }
    onContentChanged: place()
}
