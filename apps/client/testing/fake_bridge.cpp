// A scripted stand-in for the bridge program, for the engine client's tests.
//   kestrune_fake_bridge SCRIPT RECORD
// SCRIPT is a JSON object:
//   "hello":   output sent at start
//   "replies": one entry per incoming request, in order; "default" when they run out
//   "eof":     {"exit": N} exit code when the input ends (0 by default)
// An entry is {"send": [out...], "closeOutput": true, "delayMs": N, "exit": N}, done in that
// order (delayMs after closing the output); an out is a text (sent with "\n",
// "$ID" replaced by the request's id), {"raw": text} (sent as is) or {"hex": "..."} (bytes).
// Every input line is appended to RECORD.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

using nlohmann::json;

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

void sendOut(const json& out, const std::string& id) {
  std::string bytes;
  if (out.is_string()) {
    bytes = replaceAll(out.get<std::string>(), "$ID", id) + "\n";
  } else if (out.contains("raw")) {
    bytes = replaceAll(out["raw"].get<std::string>(), "$ID", id);
  } else if (out.contains("hex")) {
    std::string hex = out["hex"];
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void run(const json& entry, const std::string& id) {
  if (entry.contains("send")) {
    for (const json& out : entry["send"]) sendOut(out, id);
  }
  if (entry.value("closeOutput", false)) std::fclose(stdout);
  if (entry.contains("delayMs")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(entry["delayMs"].get<int>()));
  }
  if (entry.contains("exit")) std::exit(entry["exit"].get<int>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kestrune_fake_bridge SCRIPT RECORD\n");
    return 2;
  }
#ifdef _WIN32
  // Bytes pass unchanged, as through the real bridge: no text-mode line ends.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ifstream scriptFile(argv[1]);
  json script = json::parse(scriptFile);
  std::ofstream record(argv[2], std::ios::app | std::ios::binary);
  std::fprintf(stderr, "fake bridge started\n");
  if (script.contains("hello")) run(script["hello"], "0");
  size_t next = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    record << line << "\n";
    record.flush();
    std::string id = "0";
    json request = json::parse(line, nullptr, false);
    if (request.is_object() && request.contains("id")) id = request["id"].dump();
    const json* entry = nullptr;
    if (script.contains("replies") && next < script["replies"].size()) {
      entry = &script["replies"][next++];
    } else if (script.contains("default")) {
      entry = &script["default"];
    }
    if (entry) run(*entry, id);
  }
  int code = script.contains("eof") ? script["eof"].value("exit", 0) : 0;
  return code;
}
