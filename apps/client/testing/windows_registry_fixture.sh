#!/bin/sh
# Writes the registry values the device-information test reads into the test run's Wine prefix
# (WINEPREFIX): this machine's CurrentVersion key, and one key per case under HKCU.
set -e
add() { wine reg add "$1" /v "$2" /d "$3" /f </dev/null >/dev/null 2>&1; }
cv='HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion'
add "$cv" DisplayVersion 22H2
add "$cv" ProductName "Windows 10 Enterprise"
add "$cv" CurrentBuildNumber 22621
t='HKCU\Software\KestruneTest'
add "$t\\Win10" DisplayVersion 22H2
add "$t\\Win10" ProductName "Windows 10 Pro"
add "$t\\Win10" CurrentBuildNumber 19045
add "$t\\Win11" DisplayVersion 23H2
add "$t\\Win11" ProductName "Windows 10 Pro"
add "$t\\Win11" CurrentBuildNumber 22631
add "$t\\Build22000" DisplayVersion 21H2
add "$t\\Build22000" ProductName "Windows 10 Home"
add "$t\\Build22000" CurrentBuildNumber 22000
add "$t\\Bare" CurrentBuildNumber 9600
wine reg delete "$t\\Missing" /f </dev/null >/dev/null 2>&1 || true
