// One epoll thread for the process that waits for input on idle connections.
#include "core/service/protocol/input_poller_linux.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

namespace kestrune::service {

InputPoller& InputPoller::get() {
  // Never destroyed: its thread may be waiting when the process ends.
  static InputPoller* poller = new InputPoller();
  return *poller;
}

InputPoller::InputPoller() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ < 0) return;
  try {
    std::thread([this] { run(); }).detach();
  } catch (const std::system_error&) {
    ::close(epoll_);
    epoll_ = -1;
  }
}

bool InputPoller::await(int fd, bool armed, std::function<void()> ready) {
  if (epoll_ < 0) return false;
  auto call = std::make_unique<std::function<void()>>(std::move(ready));
  epoll_event ev{};
  // One shot: the descriptor is silent again until the next wait re-arms it.
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.ptr = call.get();
  if (::epoll_ctl(epoll_, armed ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0) return false;
  call.release();  // the poller's thread owns it now
  return true;
}

void InputPoller::run() {
  epoll_event events[64];
  for (;;) {
    int n = ::epoll_wait(epoll_, events, 64, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      std::unique_ptr<std::function<void()>> call(
          static_cast<std::function<void()>*>(events[i].data.ptr));
      (*call)();
    }
  }
}

}  // namespace kestrune::service
