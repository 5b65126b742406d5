import QtQuick

// Switches between children with a fade and a slide. Setting `key` to a new value creates the
// new child from `component` and cross-fades to it over `duration` ms (incoming ease-out cubic,
// outgoing ease-in cubic); with reduced motion the switch is immediate. Outgoing children stay
// under the incoming one, placed by `alignment`.
Item {
    id: switcher

    property Component component
    property string key
    property int duration: 300
    property int alignment: Qt.AlignTop | Qt.AlignHCenter
    readonly property Item currentItem: current ? current.content : null
    readonly property int effectiveDuration: Motion.reduceMotion ? 0 : duration
    readonly property int childCount: slots.length

    property SoftSwitcherSlot current: null
    property var slots: []

    clip: true

    Component {
        id: slotComponent
        SoftSwitcherSlot {}
    }
    Component {
        id: fadeComponent
        ParallelAnimation {
            property SoftSwitcherSlot incoming
            property SoftSwitcherSlot outgoing
            NumberAnimation {
                target: incoming; property: "progress"; from: 0; to: 1
                duration: switcher.effectiveDuration; easing.type: Easing.OutCubic
            }
            NumberAnimation {
                target: outgoing; property: "progress"; to: 0
                duration: switcher.effectiveDuration; easing.type: Easing.InCubic
            }
            onFinished: { switcher.remove(outgoing); destroy() }
        }
    }

    function remove(slot) {
        if (!slot) return
        slots = slots.filter(s => s !== slot)
        slot.destroy()
    }

    function show() {
        if (!component) return
        const slot = slotComponent.createObject(switcher, {
            width: Qt.binding(() => switcher.width),
            height: Qt.binding(() => switcher.height),
            alignment: Qt.binding(() => switcher.alignment),
            progress: 0
        })
        slot.content = component.createObject(slot)
        const outgoing = current
        current = slot
        slots = slots.concat([slot])
        if (effectiveDuration <= 0) {
            slot.progress = 1
            for (const s of slots) if (s !== slot) remove(s)
            return
        }
        fadeComponent.createObject(switcher, { incoming: slot, outgoing: outgoing }).start()
    }

    onKeyChanged: show()
    Component.onCompleted: if (!current) show()
}
