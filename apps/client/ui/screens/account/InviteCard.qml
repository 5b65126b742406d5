import QtQuick
import QtQuick.Layouts
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// The invitation: what a friend's first payment gives, the link to share (selectable, and
// copied by the button), and how many friends came and paid.
ColumnLayout {
    id: invite

    // {link, invited, rewarded, days}
    property var referral
    signal copied()

    spacing: 12

    function copyLink() {
        clipboard.text = referral.link
        clipboard.selectAll()
        clipboard.copy()
        clipboard.deselect()
        copied()
    }

    // Carries the text to the clipboard.
    TextEdit { id: clipboard; visible: false }

    StyledText {
        Layout.fillWidth: true
        color: Theme.colors.textMuted
        text: invite.referral ? (L10n.localeName, L10n.inviteText(invite.referral.days)) : ""
    }
    TextEdit {
        objectName: "inviteLink"
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        color: Theme.colors.text
        selectionColor: Theme.colors.accentSoft
        selectedTextColor: Theme.colors.text
        font.family: "monospace"
        font.pixelSize: 13
        text: invite.referral ? invite.referral.link : ""
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    OutlinedButton {
        objectName: "copyInviteLinkButton"
        Layout.alignment: Qt.AlignLeft
        Layout.maximumWidth: invite.width
        text: L10n.copyInviteLink
        iconName: "copy"
        action: () => invite.copyLink()
    }
    StyledText {
        Layout.fillWidth: true
        font.pixelSize: 13
        color: Theme.colors.textFaint
        text: invite.referral
              ? (L10n.localeName, L10n.inviteStats(invite.referral.invited, invite.referral.rewarded)) : ""
    }
}
