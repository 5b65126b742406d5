import QtQuick

// One row of a picker: a leading picture in a 40-wide column, a one-line title, an optional
// subtitle and trailing part, and, when selected, a highlighted background and a check mark
// that scales in. `action` null makes the row unpickable.
Pressable {
    id: row

    property string title
    property string subtitle
    property bool selected: false
    property Component leading: null
    property Component trailing: null

    pressedScale: 0.98
    focusRadius: Theme.listRow.radius
    accessibleName: subtitle ? title + ", " + subtitle : title
    Accessible.checkable: selected
    Accessible.checked: selected

    Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
    Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)

    Rectangle {
        implicitWidth: 320
        implicitHeight: Math.max(60, texts.implicitHeight + 20)
        radius: Theme.listRow.radius
        color: row.selected ? Theme.colors.accentSoft : "transparent"
        Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: 200 } }

        Item {
            id: lead
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            Loader {
                anchors.centerIn: parent
                sourceComponent: row.leading
            }
        }

        Column {
            id: texts
            anchors.left: lead.right
            anchors.leftMargin: 12
            anchors.right: tail.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            StyledText {
                objectName: "rowTitle"
                width: parent.width
                text: row.title
                textStyle: Theme.type.titleSmall
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            StyledText {
                width: parent.width
                visible: row.subtitle !== ""
                text: row.subtitle
                textStyle: Theme.type.bodySmall
                color: Theme.colors.textMuted
            }
        }

        Row {
            id: tail
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: row.trailing
            }
            // Always 22 wide, so trailing parts line up whether a row is selected or not.
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                Rectangle {
                    objectName: "selectedMark"
                    anchors.fill: parent
                    radius: 11
                    color: Theme.colors.accent
                    visible: scale > 0
                    scale: row.selected ? 1 : 0
                    Behavior on scale {
                        enabled: !Motion.reduceMotion
                        NumberAnimation { duration: 250; easing.type: Easing.OutBack }
                    }
                    Icon {
                        anchors.centerIn: parent
                        name: "check"
                        size: 14
                        color: Theme.colors.background
                    }
                }
            }
        }
    }
}
