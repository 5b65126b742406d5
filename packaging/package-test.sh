#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks what it installs where, its control
# fields and its maintainer scripts (run against a stand-in systemctl inside a private mount
# namespace, so the machine's own /run and /etc are never touched).
#   package-test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=${1:?usage: package-test.sh BUILD_DIR WORK_DIR}
work=${2:?usage: package-test.sh BUILD_DIR WORK_DIR}
fail() { echo "package-test: $*" >&2; exit 1; }
for tool in cpack dpkg-deb readelf ldd; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) ||
  { tail -n 30 "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/kestrune_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package in $work"
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

# What lands where.
dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' >"$work/contents.txt"
for path in ./usr/lib/kestrune/client ./usr/lib/kestrune/kestrune-vpn-bridge \
  ./usr/lib/kestrune/libapp.so ./usr/bin/kestrune-vpn \
  ./usr/lib/kestrune/xray/geoip-private.dat ./usr/lib/kestrune/xray/geosite-category-ads-all.dat \
  ./usr/lib/systemd/system/kestrune-vpn.service ./usr/share/applications/kestrune.desktop \
  ./usr/share/icons/hicolor/scalable/apps/kestrune.svg \
  "./usr/bin/kestrune-client -> ../lib/kestrune/client"; do
  grep -qxF "$path" "$work/contents.txt" || fail "the package lacks $path"
done
outside=$(grep -vE '^\./(usr(/|$)|$)' "$work/contents.txt" || true)
[ -z "$outside" ] || fail "files outside /usr: $(head -n 3 <<<"$outside")"
# Nothing of the build or test tree is shipped.
! grep -qE 'test|fake|sandbox|\.a$' "$work/contents.txt" || fail "test files in the package: $(grep -E 'test|fake|sandbox|\.a$' "$work/contents.txt" | head -n 3)"

# Control fields.
[ "$(dpkg-deb -f "$deb" Package)" = kestrune ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 0.1.2 ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6quick6 libqt6widgets6 qml6-module-qtquick-controls qt6-qpa-plugins libssl3; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

# The installed programs find their library and their lists.
dpkg-deb -x "$deb" "$work/root"
lib="$work/root/usr/lib/kestrune"
readelf -d "$lib/client" | grep -q 'R\(UN\)\?PATH.*\[\$ORIGIN\]' || fail "client does not look beside itself for libapp.so"
ldd "$lib/client" >"$work/ldd.txt"
grep -q "libapp.so => $lib/libapp.so" "$work/ldd.txt" || fail "client does not load the shipped libapp.so: $(grep libapp "$work/ldd.txt")"
! grep -q "not found" "$work/ldd.txt" || fail "unresolved libraries: $(grep 'not found' "$work/ldd.txt")"
unit="$work/root/usr/lib/systemd/system/kestrune-vpn.service"
grep -qx 'ExecStart=/usr/bin/kestrune-vpn service' "$unit" || fail "unit: $(grep ExecStart "$unit")"
grep -qx 'Type=notify' "$unit" || fail "unit type"
grep -qx 'WantedBy=multi-user.target' "$unit" || fail "unit install section"
desktop="$work/root/usr/share/applications/kestrune.desktop"
grep -qx 'Exec=kestrune-client %U' "$desktop" || fail "desktop entry Exec"
grep -qx 'Icon=kestrune' "$desktop" || fail "desktop entry Icon"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi

# Maintainer scripts: present, executable, valid shell.
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "no executable $script"
  sh -n "$work/control/$script" || fail "$script is not valid shell"
done

# Run them with a stand-in systemctl that records its calls: once with systemd as PID 1 (a
# private /run holding /run/systemd/system) and once without.
if [ "$(id -u)" -ne 0 ] || [ ! -d /etc/systemd/system ] || ! unshare -m true 2>/dev/null; then
  echo "package-test: maintainer scripts not run (needs root for a private mount namespace)"
  exit 0
fi
mkdir -p "$work/stub"
cat >"$work/stub/systemctl" <<'STUB'
#!/bin/sh
echo "$*" >>"$SYSTEMCTL_LOG"
STUB
chmod +x "$work/stub/systemctl"
run_scripts() {  # LOG WITH_SYSTEMD
  SYSTEMCTL_LOG=$1 PATH="$work/stub:$PATH" CONTROL="$work/control" WITH_SYSTEMD=$2 \
    unshare -m --propagation private sh -euc '
      mount -t tmpfs tmpfs /run
      mount -t tmpfs tmpfs /etc/systemd/system
      [ "$WITH_SYSTEMD" = 1 ] && mkdir -p /run/systemd/system
      "$CONTROL/postinst" configure
      echo "-- remove" >>"$SYSTEMCTL_LOG"
      "$CONTROL/prerm" remove
      "$CONTROL/postrm" remove
      echo "-- purge" >>"$SYSTEMCTL_LOG"
      # What an earlier "kestrune-vpn install" and the service leave behind.
      mkdir -p /etc/systemd/system/multi-user.target.wants /run/kestrune
      : >/etc/systemd/system/kestrune-vpn.service
      ln -s ../kestrune-vpn.service /etc/systemd/system/multi-user.target.wants/kestrune-vpn.service
      "$CONTROL/postrm" purge
      left=$(find /etc/systemd/system /run -name "kestrune*" 2>/dev/null || true)
      [ -z "$left" ] || { echo "left after purge: $left" >&2; exit 1; }
    '
}
: >"$work/systemd.log"
run_scripts "$work/systemd.log" 1 || fail "maintainer scripts failed with systemd"
expected='daemon-reload
enable kestrune-vpn.service
restart kestrune-vpn.service
-- remove
disable --now kestrune-vpn.service
daemon-reload
reset-failed kestrune-vpn.service
-- purge
daemon-reload
reset-failed kestrune-vpn.service'
[ "$(cat "$work/systemd.log")" = "$expected" ] ||
  fail "systemctl calls with systemd:"$'\n'"$(cat "$work/systemd.log")"
: >"$work/plain.log"
run_scripts "$work/plain.log" 0 || fail "maintainer scripts failed without systemd"
[ "$(cat "$work/plain.log")" = $'-- remove\n-- purge' ] ||
  fail "systemctl called without systemd:"$'\n'"$(cat "$work/plain.log")"
# Installed into a throw-away root by dpkg itself, then purged: nothing of it stays. (The
# scripts run outside the root, in a private namespace where systemd is not PID 1.)
inst="$work/instroot"
mkdir -p "$inst/var/lib/dpkg/info" "$inst/var/lib/dpkg/updates"
: >"$inst/var/lib/dpkg/status"
in_root() {
  unshare -m --propagation private sh -euc 'mount -t tmpfs tmpfs /run; exec "$@"' sh \
    dpkg --root="$inst" --log=/dev/null --force-depends --force-script-chrootless "$@"
}
in_root -i "$deb" >"$work/dpkg-install.log" 2>&1 || { tail "$work/dpkg-install.log"; fail "dpkg -i failed"; }
dpkg --root="$inst" -s kestrune | grep -qx 'Status: install ok installed' || fail "not installed"
[ -x "$inst/usr/lib/kestrune/client" ] && [ -L "$inst/usr/bin/kestrune-client" ] ||
  fail "dpkg did not install the host"
in_root --purge kestrune >"$work/dpkg-purge.log" 2>&1 || { tail "$work/dpkg-purge.log"; fail "dpkg --purge failed"; }
left=$(find "$inst" -name '*kestrune*')
[ -z "$left" ] || fail "left after purge: $(head -n 3 <<<"$left")"

echo "package-test: contents, control fields, libraries, unit, desktop entry and maintainer scripts checked; installed and purged with dpkg"
