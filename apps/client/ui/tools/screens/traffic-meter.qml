import QtQuick
import Kestrune.Design

ScreenWindow {
    ready: meter.downHistory.length >= 4
    TrafficMeter { id: meter; width: parent.width; vpn: onlineVpn }
}
