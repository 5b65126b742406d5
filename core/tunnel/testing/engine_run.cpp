// Runs the tunnel with a configuration file until SIGINT or SIGTERM: the engine for benchmarks
// and manual trials inside a namespace.
#include <signal.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "core/tunnel/runner.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: kestrune-engine-run CONFIG.json [ASSET_DIRECTORY]\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  // Block the signals before the engine's threads start, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  kestrune::tunnel::Runner runner;
  auto started = runner.Start(text.str(), -1, argc > 2 ? argv[2] : ".");
  if (!started.ok()) {
    std::cerr << started.error().text() << "\n";
    return 1;
  }
  std::cout << "running" << std::endl;
  int sig = 0;
  sigwait(&stop, &sig);
  std::cout << "up " << runner.TrafficUp() << " down " << runner.TrafficDown() << std::endl;
  auto stopped = runner.Stop();
  if (!stopped.ok()) {
    std::cerr << stopped.error().text() << "\n";
    return 1;
  }
  return 0;
}
