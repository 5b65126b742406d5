// The service's registration with systemd: its unit file and the systemctl calls around it.
#include "core/cmd/kestrune-vpn/systemd.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/cmd/kestrune-vpn/logger.h"

namespace kestrune::vpn {
namespace {

namespace fs = std::filesystem;

bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("/._-+@:,=").find(c) != std::string_view::npos;
}

// What the service may do, and nothing more. It runs as root for the adapter, the routes and
// the resolver's settings, with only kServiceCapabilities (the bounding set, written before
// these lines). Ambient capabilities are left out: root already holds its whole bounding set. It
// writes only /run/kestrune (the control socket), its private /tmp (the routing lists) and the IPv6
// settings of its own adapter under /proc/sys/net/ipv6/conf. The control socket is chmod'ed to 0666
// explicitly, so the mask of 0077 leaves it open to every local user. AF_UNIX covers the control
// socket and the system bus (resolved's DNS settings).
constexpr const char* kConfinement =
    "NoNewPrivileges=yes\n"
    "ProtectSystem=strict\n"
    "ReadWritePaths=/proc/sys/net/ipv6/conf\n"
    "RuntimeDirectory=kestrune\n"
    "RuntimeDirectoryMode=0755\n"
    "ProtectHome=yes\n"
    "PrivateTmp=yes\n"
    "PrivateMounts=yes\n"
    "DevicePolicy=closed\n"
    "DeviceAllow=/dev/net/tun rw\n"
    "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
    "SystemCallFilter=@system-service\n"
    "SystemCallErrorNumber=EPERM\n"
    "SystemCallArchitectures=native\n"
    "ProtectKernelTunables=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "ProtectClock=yes\n"
    "ProtectHostname=yes\n"
    "ProtectProc=invisible\n"
    "RestrictNamespaces=yes\n"
    "LockPersonality=yes\n"
    "MemoryDenyWriteExecute=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "UMask=0077\n";

std::string capabilityLine() {
  std::string line = "CapabilityBoundingSet=";
  for (const char* capability : kServiceCapabilities) {
    if (line.back() != '=') line += ' ';
    line += capability;
  }
  return line + "\n";
}

}  // namespace

Result<std::string> ExecStartPath(const std::string& executable) {
  if (executable.empty() || executable[0] != '/') {
    return Error("executable path " + executable + " is not absolute");
  }
  bool quoted = false;
  std::string out;
  for (char c : executable) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return Error("executable path holds a control character");
    if (!plain(c) && byte < 0x80) quoted = true;
    if (c == '%') {
      out += "%%";
    } else if (c == '$') {
      out += "$$";
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  if (quoted) return "\"" + out + "\"";
  return out;
}

Result<std::string> UnitText(const std::string& executable) {
  Result<std::string> path = ExecStartPath(executable);
  if (!path) return path.error();
  // Restart=on-abnormal restarts a crashed service but not one that ended in order with a
  // non-zero code (such as a control socket that can't be opened); at most three starts a day.
  // The default of 1024 descriptors is too few for a service that holds every proxied flow of
  // the machine and the control connections of every local user.
  return std::string("[Unit]\n") + "Description=" + kDisplayName + "\n" + "# " + kDescription +
         "\n" +
         "After=network.target\n"
         "StartLimitIntervalSec=86400\n"
         "StartLimitBurst=3\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" +
         *path + " service\n" +
         "Restart=on-abnormal\n"
         "RestartSec=5\n"
         "TimeoutStopSec=30\n"
         "LimitNOFILE=65536\n"
         "SyslogIdentifier=" +
         kServiceName + "\n" + capabilityLine() + kConfinement +
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

Result<void> InstallUnit(Systemctl& systemctl, const std::string& unitDirectory,
                         const std::string& executable) {
  Result<std::string> text = UnitText(executable);
  if (!text) return text.error();
  const fs::path unit = fs::path(unitDirectory) / kUnitName;
  std::error_code ec;
  if (fs::exists(unit, ec)) {
    if (Result<void> stopped = systemctl.Run({"stop", kUnitName}); !stopped) return stopped;
  }

  // Written beside and renamed over, so systemd never reads half a unit.
  const fs::path temporary = fs::path(unitDirectory) / (std::string(".") + kUnitName + ".new");
  {
    errno = 0;
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << *text;
    out.close();
    if (!out) {
      return Error("writing " + temporary.string() + ": " +
                   (errno != 0 ? std::strerror(errno) : "failed"));
    }
  }
  fs::permissions(temporary, fs::perms(0644), ec);
  fs::rename(temporary, unit, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return Error("writing " + unit.string() + ": " + ec.message());
  }

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"daemon-reload"}, {"enable", kUnitName}}) {
    if (Result<void> done = systemctl.Run(args); !done) return done;
  }
  // A start by hand clears the count of failed starts, as it does for the Windows service.
  (void)systemctl.Run({"reset-failed", kUnitName});
  return systemctl.Run({"start", kUnitName});
}

Result<void> UninstallUnit(Systemctl& systemctl, const std::string& unitDirectory) {
  const fs::path unit = fs::path(unitDirectory) / kUnitName;
  std::error_code ec;
  if (!fs::exists(unit, ec)) return ok();
  if (Result<void> stopped = systemctl.Run({"stop", kUnitName}); !stopped) return stopped;
  if (Result<void> disabled = systemctl.Run({"disable", kUnitName}); !disabled) return disabled;
  if (!fs::remove(unit, ec) && ec) return Error("removing " + unit.string() + ": " + ec.message());
  (void)systemctl.Run({"daemon-reload"});
  return ok();
}

}  // namespace kestrune::vpn
