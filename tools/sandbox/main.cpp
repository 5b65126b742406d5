// kestrune-sandbox: a stand-in for the provider's account API, for tests and the demo.
//   kestrune-sandbox [--listen ADDR]... [--port N] [--name HOST]... --ca-out PATH
//                    [--servers FILE] [--device-limit N] [--trial-days N]
//                    [--update VERSION] [--min-version VERSION] [--code CODE:DAYS:USES]...
//                    [--telegram-auto-grant] [--telegram-ttl SECONDS] [--exit-with-stdin]
// Serves the same accounts on every --listen address (127.0.0.1 when none is given), each on
// port N (with 0, a free port of its own). Prints "listening on https://ADDR:PORT" per address
// once it serves, then one line per event (one-time codes included). Lines on standard input:
// "grant-telegram [EMAIL]" confirms the newest Telegram login; "revoke-sessions [EMAIL]" ends
// sessions (all of them without EMAIL); with --exit-with-stdin the input's end stops the sandbox.
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "accounts.h"
#include "certificates.h"
#include "routes.h"

using namespace kestrune::sandbox;

namespace {

std::mutex logMu;
void logLine(const std::string& line) {
  std::lock_guard lock(logMu);
  std::fprintf(stdout, "sandbox: %s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "kestrune-sandbox: %s\n", why.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> listens;
  std::string caOut;
  int port = 0;
  bool exitWithStdin = false;
  std::vector<std::string> names{"localhost", "127.0.0.1"};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--listen") {
      listens.push_back(value());
      names.push_back(listens.back());
    } else if (arg == "--port") {
      port = std::stoi(value());
    } else if (arg == "--name") {
      names.push_back(value());
    } else if (arg == "--ca-out") {
      caOut = value();
    } else if (arg == "--servers") {
      options.serversFile = value();
    } else if (arg == "--device-limit") {
      options.deviceLimit = std::stoi(value());
    } else if (arg == "--trial-days") {
      options.trialDays = std::stoi(value());
    } else if (arg == "--update") {
      options.updateVersion = value();
    } else if (arg == "--min-version") {
      options.minVersion = value();
    } else if (arg == "--code") {
      std::string code = value();
      size_t a = code.find(":"), b = code.rfind(":");
      if (a == std::string::npos || a == b) usage("--code wants CODE:DAYS:USES");
      options.codes[code.substr(0, a)] = {std::stoi(code.substr(a + 1, b - a - 1)),
                                          std::stoi(code.substr(b + 1))};
    } else if (arg == "--exit-with-stdin") {
      exitWithStdin = true;
    } else if (arg == "--telegram-ttl") {  // SECONDS a Telegram login waits (5 minutes)
      options.telegramTtl = std::chrono::seconds(std::stoi(value()));
    } else if (arg == "--telegram-auto-grant") {
      options.telegramAutoGrant = true;
    } else {
      usage("unknown argument " + arg);
    }
  }
  if (caOut.empty()) usage("--ca-out PATH is required");

  Certificates certs = Certificates::make(names);
  {
    std::ofstream out(caOut, std::ios::trunc);
    out << certs.caPem();
    if (!out) usage("cannot write " + caOut);
  }
  if (listens.empty()) listens.push_back("127.0.0.1");
  Accounts accounts(options, logLine);
  std::vector<std::unique_ptr<httplib::SSLServer>> servers;
  for (const std::string& listen : listens) {
    auto server = std::make_unique<httplib::SSLServer>(certs.serverCert, certs.serverKey);
    if (!server->is_valid()) usage("TLS set-up failed");
    // Headers and body go out in separate writes; without this Nagle holds the second one back.
    server->set_tcp_nodelay(true);
    addRoutes(*server, accounts, logLine);
    int bound = port == 0 ? server->bind_to_any_port(listen)
                          : (server->bind_to_port(listen, port) ? port : -1);
    if (bound < 0) usage("cannot listen on " + listen + ":" + std::to_string(port));
    std::string host = listen.find(':') != std::string::npos ? "[" + listen + "]" : listen;
    logLine("listening on https://" + host + ":" + std::to_string(bound));
    servers.push_back(std::move(server));
  }

  std::thread commands([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.rfind("grant-telegram", 0) == 0) {
        std::string email = line.size() > 15 ? line.substr(15) : "";
        if (!accounts.grantLatestTelegram(email)) logLine("no telegram login waits");
      } else if (line.rfind("revoke-sessions", 0) == 0) {  // [EMAIL]: ends its sessions, or all
        accounts.revokeSessions(line.size() > 16 ? line.substr(16) : "");
      }
    }
    if (exitWithStdin) {
      for (auto& server : servers) server->stop();
    }
  });
  commands.detach();
  std::vector<std::thread> serving;
  for (size_t i = 1; i < servers.size(); ++i) {
    serving.emplace_back([&server = *servers[i]] { server.listen_after_bind(); });
  }
  servers[0]->listen_after_bind();
  for (std::thread& t : serving) t.join();
  return 0;
}
