// Requests over an rtnetlink socket, answered with their acknowledgements or dumps.
#include "core/service/network/network_netlink.h"

#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace kestrune::service::netlink {

// Sends requests on one rtnetlink socket and turns the kernel's answers into 0 or an errno value.
// Open has to succeed before the other calls, since they use its socket, port number and starting
// sequence number. Call and Dump differ only in their request flags; both go through exchange,
// which hands batches to Run until an acknowledgement, a refusal or the end of a dump. Receive
// reads a single batch instead, for multicast notifications. A refusal's text stays in
// explanation_ for ErrorText.
int Socket::Open(std::uint32_t groups) {
  socket_ = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
  if (socket_ == nullptr) return errno;
  if (mnl_socket_bind(socket_, groups, MNL_SOCKET_AUTOPID) < 0) {
    int err = errno;
    mnl_socket_close(socket_);
    socket_ = nullptr;
    return err;
  }
  int on = 1;
  // Short acknowledgements that still carry the kernel's explanation of a refusal.
  mnl_socket_setsockopt(socket_, NETLINK_CAP_ACK, &on, sizeof on);
  mnl_socket_setsockopt(socket_, NETLINK_EXT_ACK, &on, sizeof on);
  port_ = mnl_socket_get_portid(socket_);
  seq_ = static_cast<std::uint32_t>(time(nullptr));
  return 0;
}

Socket::~Socket() {
  if (socket_ != nullptr) mnl_socket_close(socket_);
}

int Socket::fd() const { return mnl_socket_get_fd(socket_); }

// The explanation belongs to the latest Call or Dump, so ask before the next one clears it;
// Receive leaves it alone. For EPERM with the explanation "x" the text is "Operation not permitted
// (x)".
std::string Socket::ErrorText(int err) const {
  std::string text = std::strerror(err);
  if (!explanation_.empty()) text += " (" + explanation_ + ")";
  return text;
}

namespace {

struct Handler {
  const std::function<void(const nlmsghdr*)>* each;
  std::string* explanation;
};

int onMessage(const nlmsghdr* message, void* data) {
  auto* handler = static_cast<Handler*>(data);
  if (handler->each != nullptr && *handler->each) (*handler->each)(message);
  return MNL_CB_OK;
}

int onExtendedAttribute(const nlattr* attr, void* data) {
  if (mnl_attr_get_type(attr) == NLMSGERR_ATTR_MSG &&
      mnl_attr_validate(attr, MNL_TYPE_STRING) >= 0) {
    *static_cast<std::string*>(data) = mnl_attr_get_str(attr);
  }
  return MNL_CB_OK;
}

int onError(const nlmsghdr* message, void* data) {
  auto* handler = static_cast<Handler*>(data);
  if (mnl_nlmsg_get_payload_len(message) < sizeof(nlmsgerr)) {
    errno = EBADMSG;
    return MNL_CB_ERROR;
  }
  const auto* err = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(message));
  if (err->error == 0) return MNL_CB_STOP;
  if ((message->nlmsg_flags & NLM_F_ACK_TLVS) != 0 && handler->explanation != nullptr) {
    // With NETLINK_CAP_ACK the request is not echoed: the attributes follow the error header.
    size_t offset = sizeof(nlmsgerr);
    mnl_attr_parse(message, offset, onExtendedAttribute, handler->explanation);
  }
  // The kernel sends the error negated: -17 becomes 17 (EEXIST) in errno, where exchange picks it
  // up once Run gives a negative result.
  errno = -err->error;
  return MNL_CB_ERROR;
}

int OnDone(const nlmsghdr*, void*) { return MNL_CB_STOP; }

int Run(const char* buf, size_t len, std::uint32_t seq, std::uint32_t port, Handler* handler) {
  // Types below NLMSG_MIN_TYPE are control messages, looked up by type in this table; libmnl skips
  // its null entries and gives the higher types to onMessage.
  mnl_cb_t control[NLMSG_MIN_TYPE] = {};
  control[NLMSG_ERROR] = onError;
  control[NLMSG_DONE] = OnDone;
  return mnl_cb_run2(buf, len, seq, port, onMessage, handler, control, NLMSG_MIN_TYPE);
}

}  // namespace

int Socket::exchange(nlmsghdr* request, const std::function<void(const nlmsghdr*)>* each) {
  explanation_.clear();
  request->nlmsg_seq = ++seq_;
  if (mnl_socket_sendto(socket_, request, request->nlmsg_len) < 0) return errno;
  std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE * 4);
  Handler handler{each, &explanation_};
  for (;;) {
    ssize_t n = mnl_socket_recvfrom(socket_, buf.data(), buf.size());
    if (n < 0) {
      // A signal must not end the exchange here: the answer would stay queued, and the next
      // request would read it with a stale sequence number.
      if (errno == EINTR) continue;
      return errno;
    }
    int ret = Run(buf.data(), static_cast<size_t>(n), request->nlmsg_seq, port_, &handler);
    if (ret < 0) return errno;
    if (ret == MNL_CB_STOP) return 0;
  }
}

int Socket::Call(nlmsghdr* request, const std::function<void(const nlmsghdr*)>& each) {
  request->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
  return exchange(request, &each);
}

int Socket::Dump(nlmsghdr* request, const std::function<void(const nlmsghdr*)>& each) {
  request->nlmsg_flags |= NLM_F_REQUEST | NLM_F_DUMP;
  return exchange(request, &each);
}

int Socket::Receive(const std::function<void(const nlmsghdr*)>& each) {
  std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE * 4);
  ssize_t n = mnl_socket_recvfrom(socket_, buf.data(), buf.size());
  if (n < 0) return errno;
  Handler handler{&each, nullptr};
  // Zero for sequence and port switches off libmnl's matching, because notifications answer no
  // request of this socket.
  if (Run(buf.data(), static_cast<size_t>(n), 0, 0, &handler) < 0) return errno;
  return 0;
}

}  // namespace kestrune::service::netlink
