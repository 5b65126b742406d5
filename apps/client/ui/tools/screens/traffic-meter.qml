import QtQuick
import Kestrune.Design

ScreenWindow {
    ready: meter.downHistory.length >= 6
    TrafficMeter { id: meter; width: parent.width; vpn: onlineVpn }
}
