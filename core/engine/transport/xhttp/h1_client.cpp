// HTTP/1.1 requests for XHTTP: the head is sent with the first body bytes, the response head is
// parsed, and the body is read by its length, chunks or the connection's end. Downloads and
// streaming uploads have a connection each ("Connection: close"); the sized uploads of
// packet-up take turns on one kept-alive connection, as long as the server keeps it.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/engine/transport/async_lock.h"
#include "core/engine/transport/xhttp/http_exchange.h"

namespace kestrune::engine::transport {

namespace {

constexpr std::size_t kInCapacity = 64 * 1024;
constexpr std::size_t kMaxChunk = 64 * 1024;
// A connection idle longer than this is not used again: the server may be closing it just then.
constexpr auto kMaxIdle = std::chrono::seconds(2);

// The one kept-alive connection of a client, between two sized requests.
struct H1Pool {
  StreamPtr idle;
  std::chrono::steady_clock::time_point since;
  bool closed = false;
  void put(StreamPtr conn) {
    if (idle) idle->close();
    idle = std::move(conn);
    since = std::chrono::steady_clock::now();
  }
  StreamPtr take() {
    if (idle && std::chrono::steady_clock::now() - since > kMaxIdle) {
      idle->close();
      idle.reset();
    }
    return std::move(idle);
  }
};

class H1Exchange final : public HttpExchange {
 public:
  // pool: where a kept-alive connection goes back after the whole answer was read.
  H1Exchange(StreamPtr conn, const HttpRequest& req, const HttpOrigin& origin,
             std::shared_ptr<H1Pool> pool)
      : conn_(std::move(conn)),
        method_(req.method),
        body_(req.body),
        in_(kInCapacity),
        pool_(std::move(pool)) {
    head_ = req.method + " " + req.path + " HTTP/1.1\r\nHost: " + origin.authority + "\r\n";
    for (const auto& [name, value] : req.headers) head_ += name + ": " + value + "\r\n";
    if (req.body == HttpRequest::Body::sized)
      head_ += "Content-Length: " + std::to_string(req.length) + "\r\n";
    if (req.body == HttpRequest::Body::streaming) head_ += "Transfer-Encoding: chunked\r\n";
    head_ += pool_ ? "\r\n" : "Connection: close\r\n\r\n";
  }
  ~H1Exchange() override {
    bool reusable = pool_ && answered_ && !closed_ && begin_ == end_ && !pool_->closed;
    if (reusable) pool_->put(std::move(conn_));
  }

  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    co_await lock_.lock();
    auto r = co_await write_locked(buf);
    lock_.unlock();
    co_return r;
  }

  asio::awaitable<Result<void>> write_locked(asio::const_buffer buf) {
    auto p = static_cast<const char*>(buf.data());
    std::size_t left = buf.size();
    do {
      std::size_t n = std::min(left, kMaxChunk);
      out_ = std::move(head_);
      head_.clear();
      if (body_ == HttpRequest::Body::streaming) {
        if (n == 0) break;
        out_ += chunk_size_line(n);
      }
      out_.append(p, n);
      if (body_ == HttpRequest::Body::streaming) out_ += "\r\n";
      auto r = co_await conn_->write(asio::buffer(out_));
      if (!r) co_return r.error();
      p += n;
      left -= n;
    } while (left > 0);
    co_return ok();
  }

  asio::awaitable<Result<void>> finish() override {
    co_await lock_.lock();
    std::string tail = std::move(head_);
    head_.clear();
    if (body_ == HttpRequest::Body::streaming && !finished_) tail += "0\r\n\r\n";
    finished_ = true;
    Result<void> r;
    if (!tail.empty()) r = co_await conn_->write(asio::buffer(tail));
    lock_.unlock();
    co_return r;
  }

  // Sends the head now (a request without a body need not wait for its reader).
  asio::awaitable<Result<void>> send_head() {
    co_await lock_.lock();
    std::string head = std::move(head_);
    head_.clear();
    Result<void> r;
    if (!head.empty()) r = co_await conn_->write(asio::buffer(head));
    lock_.unlock();
    co_return r;
  }

  asio::awaitable<Result<const HttpHead*>> response() override {
    if (have_head_) co_return &head_in_;
    if (!head_.empty()) {
      // A request without a body, or a streaming one whose first bytes come later.
      auto sent = co_await send_head();
      if (!sent) co_return sent.error();
    }
    for (;;) {
      auto n = parse_response_head(buffered(), head_in_);
      if (!n) co_return n.error();
      if (*n > 0) {
        consume(*n);
        if (head_in_.status / 100 == 1 && head_in_.status != 101) continue;  // 100 Continue
        auto f = body_framing(head_in_, method_);
        if (!f) co_return f.error();
        framing_ = *f;
        have_head_ = true;
        const std::string* connection = head_in_.find("Connection");
        if (connection && connection->find("close") != std::string::npos) pool_.reset();
        if (framing_.kind == BodyFraming::until_close) pool_.reset();
        co_return &head_in_;
      }
      auto got = co_await fill();
      if (!got) co_return got.error();
      if (!*got) co_return Error("http: the server closed the connection without an answer");
    }
  }

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    if (!have_head_) {
      auto h = co_await response();
      if (!h) co_return h.error();
    }
    auto out = static_cast<char*>(buf.data());
    switch (framing_.kind) {
      case BodyFraming::none:
        answered_ = true;
        co_return std::size_t{0};
      case BodyFraming::sized: {
        if (framing_.length == 0) {
          answered_ = true;
          co_return std::size_t{0};
        }
        std::size_t want = std::size_t(std::min<std::uint64_t>(framing_.length, buf.size()));
        auto n = co_await take(out, want);
        if (!n) co_return n.error();
        if (*n == 0) co_return Error("http: the body ended early");
        framing_.length -= *n;
        co_return *n;
      }
      case BodyFraming::until_close:
        co_return co_await take(out, buf.size());
      case BodyFraming::chunked:
        for (;;) {
          auto used = chunks_.skip_framing(buffered());
          if (!used) co_return used.error();
          consume(*used);
          if (chunks_.done()) {
            answered_ = true;
            co_return std::size_t{0};
          }
          if (chunks_.data_left() > 0) {
            std::size_t want =
                std::size_t(std::min<std::uint64_t>(chunks_.data_left(), buf.size()));
            auto n = co_await take(out, want);
            if (!n) co_return n.error();
            if (*n == 0) co_return Error("http: the body ended inside a chunk");
            chunks_.took(*n);
            co_return *n;
          }
          auto got = co_await fill();
          if (!got) co_return got.error();
          if (!*got) co_return Error("http: the body ended inside a chunk");
        }
    }
    co_return std::size_t{0};
  }

  void close() override {
    closed_ = true;
    conn_->close();
  }

 private:
  std::string_view buffered() const {
    return {reinterpret_cast<const char*>(in_.data()) + begin_, end_ - begin_};
  }
  void consume(std::size_t n) {
    begin_ += n;
    if (begin_ == end_) begin_ = end_ = 0;
  }
  // Reads more into the buffer; false at the end of the connection.
  asio::awaitable<Result<bool>> fill() {
    if (begin_ > 0) {
      std::memmove(in_.data(), in_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == in_.size()) co_return Error("http: the head is too long");
    auto n = co_await conn_->read(asio::buffer(in_.data() + end_, in_.size() - end_));
    if (!n) co_return n.error();
    end_ += *n;
    co_return *n > 0;
  }
  // Up to want body bytes: the buffered ones first, else straight from the connection.
  asio::awaitable<Result<std::size_t>> take(char* out, std::size_t want) {
    if (end_ > begin_) {
      std::size_t n = std::min(want, end_ - begin_);
      std::memcpy(out, in_.data() + begin_, n);
      consume(n);
      co_return n;
    }
    co_return co_await conn_->read(asio::buffer(out, want));
  }

  StreamPtr conn_;
  std::string method_;
  HttpRequest::Body body_;
  std::string head_;  // the request head, until it goes out with the first bytes
  std::string out_;
  AsyncLock lock_;
  bool finished_ = false;
  std::vector<std::uint8_t> in_;
  std::size_t begin_ = 0, end_ = 0;
  HttpHead head_in_;
  bool have_head_ = false;
  BodyFraming framing_;
  ChunkedDecoder chunks_;
  std::shared_ptr<H1Pool> pool_;  // null: the connection closes with the exchange
  bool answered_ = false;         // the whole answer was read
  bool closed_ = false;
};

class H1Client final : public HttpClient {
 public:
  H1Client(StreamOpener opener, HttpOrigin origin)
      : opener_(std::move(opener)), origin_(std::move(origin)) {}

  ~H1Client() override { close(); }

  asio::awaitable<Result<std::unique_ptr<HttpExchange>>> open(const HttpRequest& req) override {
    bool sized = req.body == HttpRequest::Body::sized;
    StreamPtr conn = sized ? pool_->take() : nullptr;
    if (!conn) {
      auto opened = co_await opener_();
      if (!opened) co_return opened.error();
      conn = std::move(*opened);
    }
    auto ex = std::make_unique<H1Exchange>(std::move(conn), req, origin_, sized ? pool_ : nullptr);
    if (req.body == HttpRequest::Body::none) {
      if (auto r = co_await ex->send_head(); !r) co_return r.error();
    }
    co_return std::unique_ptr<HttpExchange>(std::move(ex));
  }
  void close() override {
    pool_->closed = true;
    if (pool_->idle) pool_->idle->close();
  }
  bool is_h2() const override { return false; }

 private:
  StreamOpener opener_;
  HttpOrigin origin_;
  std::shared_ptr<H1Pool> pool_ = std::make_shared<H1Pool>();
};

}  // namespace

std::unique_ptr<HttpClient> make_h1_client(StreamOpener opener, HttpOrigin origin) {
  return std::make_unique<H1Client>(std::move(opener), std::move(origin));
}

}  // namespace kestrune::engine::transport
