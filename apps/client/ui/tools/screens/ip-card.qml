import QtQuick
import Kestrune.Design

ScreenWindow {
    settleMs: 400
    ready: idle.result !== null && online.result !== null && failing.failed && !failing.checking
    IpCard { id: idle; width: parent.width; vpn: idleVpn; fetcher: idleTrace }
    IpCard { id: online; width: parent.width; vpn: onlineVpn; fetcher: onlineTrace }
    IpCard { id: failing; width: parent.width; vpn: onlineVpn; fetcher: failingTrace }
}
