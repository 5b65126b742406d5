/*
 * Plays the far end of XHTTP for tests: it records requests, routes them by method and path, and
 * joins their bodies to a VLESS exchange with a target. serve() hands a connection to the HTTP/1.1
 * or HTTP/2 loop, and both use the same routing, sessions and vless_serve. In stream_one a single
 * request carries both directions; otherwise a GET runs the exchange while POSTs with the same
 * session id fill its UploadPipe, on whatever connection they arrive. Coroutines hold the State by
 * shared pointer and so may outlive the server object. Nothing is locked, so the connections must
 * not run on several threads at once.
 */
#include "core/engine/transport/tests/xhttp/xhttp_test_server.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <cstring>
#include <map>

#include "core/engine/transport/xhttp/h2_session.h"
#include "core/engine/transport/xhttp/http1_reader.h"
#include "core/engine/transport/xhttp/wake.h"

namespace kestrune::engine::testing {

using transport::ChunkedDecoder;
using transport::H2Session;
using transport::H2Stream;
using transport::HeaderList;
using transport::HttpHead;
using transport::Wake;

namespace {

std::string lower(std::string s) {
  // The cast matters because tolower is undefined for negative char values.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The remainder is 0 to 900, so the length is 100 to 1000, the same bounds as the default
// xPaddingBytes range.
std::string padding() { return std::string(100 + std::rand() % 901, 'X'); }

// The bytes a client uploads to one session, in order: a streaming body, or packets by seq.
struct UploadPipe {
  explicit UploadPipe(asio::any_io_executor ex) : wake(std::move(ex)) {}
  // Suspends the reader while nothing is ready; code that changes data, eof or broken must notify
  // it, or the reader may sleep on.
  Wake wake;
  std::string data;
  // Offset in data of the first unread byte.
  std::size_t pos = 0;
  // No more bytes will come; what is still in data is delivered before the reader sees the end.
  bool eof = false;
  // The upload failed or nobody needs it now; like eof it shows only after data is drained, but as
  // an error.
  bool broken = false;
  // Packets that arrived ahead of their turn, keyed by seq.
  std::map<std::uint64_t, std::string> packets;
  // The seq whose body goes into data next; counting starts at 0.
  std::uint64_t next = 0;

  void append(const char* p, std::size_t n) {
    data.append(p, n);
    wake.notify();
  }
  // Packets may arrive in any order. If seq 1 comes first it waits in the map; when seq 0 comes,
  // the loop appends both and next becomes 2. A repeat of a waiting seq replaces its body, and one
  // below next is not appended again.
  void push(std::uint64_t seq, std::string body) {
    packets[seq] = std::move(body);
    for (auto it = packets.find(next); it != packets.end(); it = packets.find(next)) {
      data += it->second;
      packets.erase(it);
      ++next;
    }
    wake.notify();
  }
  void end() {
    eof = true;
    wake.notify();
  }
  // Waits until there is something to report, then looks in a fixed order: unread bytes, then
  // failure, then the end as zero. The state is checked again after each wake.
  asio::awaitable<Result<std::size_t>> read(char* out, std::size_t cap) {
    while (pos == data.size() && !eof && !broken) co_await wake.wait();
    if (pos < data.size()) {
      std::size_t n = std::min(cap, data.size() - pos);
      std::memcpy(out, data.data() + pos, n);
      pos += n;
      // Storage is dropped once everything is read; until then only pos moves, which saves
      // shifting the remaining bytes on each read.
      if (pos == data.size()) {
        data.clear();
        pos = 0;
      }
      co_return n;
    }
    if (broken) co_return Error("upload broken");
    co_return std::size_t{0};
  }
};

struct Session {
  std::shared_ptr<UploadPipe> up;
};

using DownWrite = std::function<asio::awaitable<Result<void>>(const char*, std::size_t)>;

enum class Route { not_found, stream_one, download, stream_up, packet };

// What a request asks for. The session is set for requests below the base path, and seq has
// meaning for packets alone.
struct Target {
  Route route = Route::not_found;
  std::string session;
  std::uint64_t seq = 0;
};

}  // namespace

// Gives the first match, comparing case exactly. HTTP/1.1 names are stored in lower case, so ask
// in lower case. The pointer is into this object's own list and null when the name is absent.
const std::string* SeenRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return &v;
  return nullptr;
}

struct XhttpTestServer::State {
  XhttpServerOptions options;
  // Entries are not removed, so a session id used again finds its old pipe, with its old end state
  // and next seq.
  std::map<std::string, std::shared_ptr<Session>> sessions;
  std::vector<SeenRequest> seen;
  int connections = 0;

  // The GET and the POSTs of a session may arrive in either order, so whichever comes first
  // creates the pipe and the others find it.
  std::shared_ptr<Session> session(const std::string& id, asio::any_io_executor ex) {
    auto& s = sessions[id];
    if (!s) {
      s = std::make_shared<Session>();
      s->up = std::make_shared<UploadPipe>(ex);
    }
    return s;
  }

  // With a base path of "/xh/", POST "/xh/" is stream_one, GET "/xh/abc" the download of session
  // abc, POST "/xh/abc" its streaming upload and POST "/xh/abc/7" its packet 7. The query is cut
  // off first; a request that fits none of these stays not_found.
  Target route(const std::string& method, std::string path) const {
    Target t;
    path = path.substr(0, path.find('?'));
    if (path.rfind(options.path, 0) != 0) return t;
    std::string rest = path.substr(options.path.size());
    auto slash = rest.find('/');
    if (rest.empty()) {
      if (method == "POST") t.route = Route::stream_one;
      return t;
    }
    t.session = rest.substr(0, slash);
    if (slash == std::string::npos) {
      t.route = method == "GET"    ? Route::download
                : method == "POST" ? Route::stream_up
                                   : Route::not_found;
      return t;
    }
    std::string seq = rest.substr(slash + 1);
    // Checking for digits first keeps signs, spaces and letters away from stoull, which would
    // accept some of them or throw.
    if (method != "POST" || seq.empty() || seq.find_first_not_of("0123456789") != std::string::npos)
      return t;
    t.seq = std::stoull(seq);
    t.route = Route::packet;
    return t;
  }
};

namespace {

using StatePtr = std::shared_ptr<XhttpTestServer::State>;

// Carries the upload to the target. A clean end half-closes the target, which may still be
// answering; a failed upload or write closes it, which also ends the read in vless_serve.
asio::awaitable<void> pump_up(std::shared_ptr<UploadPipe> up, std::shared_ptr<Stream> target) {
  std::vector<char> buf(64 * 1024);
  for (;;) {
    auto n = co_await up->read(buf.data(), buf.size());
    if (!n) break;
    if (*n == 0) {
      (void)co_await target->shutdown_write();
      co_return;
    }
    if (!co_await target->write(asio::buffer(buf.data(), *n))) break;
  }
  target->close();
}

// The VLESS server: the request header from the upload, the target, then both directions.
asio::awaitable<void> vless_serve(StatePtr st, std::shared_ptr<UploadPipe> up, DownWrite down) {
  std::string head;
  std::vector<char> buf(64 * 1024);
  Destination to;
  std::size_t used = 0;
  // The header may arrive in pieces of any size, so each pass parses from the start of head and
  // reads more if something is still short.
  for (;;) {
    // version, id, addons length, addons, command, port, address type, address
    if (head.size() >= 18) {
      // Offset of the command byte: 1 version byte, 16 of id and 1 for the addons length make 18,
      // then the addons. Without addons the port is at 19 and 20, the type at 21 and the address
      // starts at 22.
      std::size_t at = 18 + std::uint8_t(head[17]);
      if (head.size() >= at + 4) {
        std::uint8_t type = std::uint8_t(head[at + 3]);
        // For a domain, len counts its length byte too, so "example.com" gives 12. Zero means that
        // the length byte has not arrived yet.
        std::size_t len = type == 1              ? 4
                          : type == 3            ? 16
                          : head.size() > at + 4 ? 1 + std::uint8_t(head[at + 4])
                                                 : 0;
        if (len && head.size() >= at + 4 + len) {
          // The port has its high byte first: 0x01 0xBB gives 256 + 187 = 443.
          to.port = std::uint16_t((std::uint8_t(head[at + 1]) << 8) | std::uint8_t(head[at + 2]));
          const char* a = head.data() + at + 4;
          if (type == 1) {
            asio::ip::address_v4::bytes_type b;
            std::memcpy(b.data(), a, 4);
            to.address = Address::of_ip(asio::ip::address_v4(b));
          } else if (type == 3) {
            asio::ip::address_v6::bytes_type b;
            std::memcpy(b.data(), a, 16);
            to.address = Address::of_ip(asio::ip::address_v6(b));
          } else {
            to.address = Address::of_domain(std::string(a + 1, len - 1));
          }
          // With an IPv4 address and no addons this is 26; bytes of head beyond it are already
          // payload for the target.
          used = at + 4 + len;
          break;
        }
      }
    }
    auto n = co_await up->read(buf.data(), buf.size());
    if (!n || *n == 0) co_return;
    head.append(buf.data(), *n);
  }
  // The version must be 0 and the 16 id bytes must match the options; otherwise the exchange ends
  // before a connection is opened or an answer byte sent.
  if (head[0] != 0 || std::memcmp(head.data() + 1, st->options.id.data(), 16) != 0) co_return;
  auto t = co_await st->options.connect(to);
  if (!t) co_return;
  std::shared_ptr<Stream> target(std::move(*t));
  // The VLESS answer header: version 0 and no addons. The length is given because the bytes are
  // zeros, which would end a C string.
  if (!co_await down("\0\0", 2)) co_return;
  // Payload that came with the header must reach the target before pump_up starts, or later upload
  // bytes could overtake it.
  if (used < head.size() &&
      !co_await target->write(asio::buffer(head.data() + used, head.size() - used)))
    co_return;
  asio::co_spawn(co_await asio::this_coro::executor, pump_up(up, target), asio::detached);
  for (;;) {
    auto n = co_await target->read(asio::buffer(buf));
    if (!n || *n == 0) break;
    if (!co_await down(buf.data(), *n)) break;
  }
  // pump_up may be waiting for upload bytes that will not come. Marking the pipe broken and waking
  // it lets it finish, and a write still under way meets a closed target.
  target->close();
  up->broken = true;
  up->wake.notify();
}

// ---- HTTP/1.1

struct H1Conn {
  StreamPtr conn;
  // Received bytes not yet used lie between begin and end. The size also bounds a request head,
  // since a head must fit here whole.
  std::vector<char> in = std::vector<char>(64 * 1024);
  std::size_t begin = 0, end = 0;

  // The view is into the buffer, so it holds only until the next fill, which may move the bytes.
  std::string_view buffered() const { return {in.data() + begin, end - begin}; }
  void consume(std::size_t n) {
    begin += n;
    if (begin == end) begin = end = 0;
  }
  // Moves unread bytes to the front and reads behind them. True means that bytes were added, false
  // that the peer ended the stream; a full buffer is an error because nothing more could be read.
  asio::awaitable<Result<bool>> fill() {
    if (begin > 0) {
      std::memmove(in.data(), in.data() + begin, end - begin);
      end -= begin;
      begin = 0;
    }
    if (end == in.size()) co_return Error("head too long");
    auto n = co_await conn->read(asio::buffer(in.data() + end, in.size() - end));
    if (!n) co_return n.error();
    end += *n;
    co_return *n > 0;
  }
  asio::awaitable<Result<void>> send(const std::string& s) {
    co_return co_await conn->write(asio::buffer(s));
  }
  // Hands the request body to sink as it arrives; ends at its end.
  asio::awaitable<Result<void>> body(const transport::BodyFraming& f,
                                     const std::function<void(const char*, std::size_t)>& sink) {
    if (f.kind == transport::BodyFraming::sized) {
      std::uint64_t left = f.length;
      while (left > 0) {
        if (end == begin) {
          auto got = co_await fill();
          if (!got) co_return got.error();
          if (!*got) co_return Error("body ended early");
        }
        // Takes no more than the body has left: with 5 left and 20 buffered, 15 stay for the next
        // request on the connection.
        std::size_t n = std::size_t(std::min<std::uint64_t>(left, end - begin));
        sink(in.data() + begin, n);
        consume(n);
        left -= n;
      }
    } else if (f.kind == transport::BodyFraming::chunked) {
      ChunkedDecoder chunks;
      for (;;) {
        auto used = chunks.skip_framing(buffered());
        if (!used) co_return used.error();
        consume(*used);
        if (chunks.done()) break;
        // skip_framing stops where chunk data starts or more input is needed. Data is passed on
        // and reported through took(), then the loop looks at the buffer again before reading,
        // since waiting on the socket with a whole chunk at hand could stall.
        if (chunks.data_left() > 0 && end > begin) {
          std::size_t n = std::size_t(std::min<std::uint64_t>(chunks.data_left(), end - begin));
          sink(in.data() + begin, n);
          consume(n);
          chunks.took(n);
          continue;
        }
        auto got = co_await fill();
        if (!got) co_return got.error();
        if (!*got) co_return ok();  // a client may end the connection in place of the last chunk
      }
    }
    co_return ok();
  }
};

std::string h1_answer(bool streaming) {
  std::string s =
      "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Methods: GET, POST\r\n"
      "Access-Control-Allow-Origin: *\r\n";
  if (streaming)
    s += "Cache-Control: no-store\r\nContent-Type: text/event-stream\r\nX-Accel-Buffering: no\r\n";
  s += "X-Padding: " + padding() + "\r\n";
  // A streaming answer has no known length, so it is chunked; the other kind has an empty body,
  // and its zero length lets the connection be used again.
  s += streaming ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: 0\r\n\r\n";
  return s;
}

asio::awaitable<void> serve_h1(StatePtr st, StreamPtr conn) {
  auto ex = co_await asio::this_coro::executor;
  // Shared because the body reader started for stream_one can still be using the connection after
  // this coroutine returns.
  auto c = std::make_shared<H1Conn>();
  c->conn = std::move(conn);
  // Counts from 1 across both HTTP versions, so a test can tell which requests shared a
  // connection.
  int connection = ++st->connections;
  for (;;) {
    HttpHead head;
    for (;;) {
      auto n = transport::parse_request_head(c->buffered(), head);
      if (!n) co_return;
      if (*n) {
        c->consume(*n);
        break;
      }
      auto got = co_await c->fill();
      if (!got || !*got) co_return;
    }
    SeenRequest seen{head.method, head.target, {}, false, 0, connection};
    for (const auto& [n, v] : head.headers) seen.headers.emplace_back(lower(n), v);
    // An index is kept, not a reference: other requests may grow the vector while this body is
    // read, and body_bytes is added to later.
    std::size_t seen_at = st->seen.size();
    st->seen.push_back(seen);
    auto framing = transport::body_framing(head, "");
    if (!framing) co_return;
    Target t = st->route(head.method, head.target);
    // Wraps download bytes as one chunk and sends it in a single write. n must not be 0, because a
    // zero size would end the body.
    auto chunked = [c](const char* p, std::size_t n) -> asio::awaitable<Result<void>> {
      std::string s = transport::chunk_size_line(n);
      s.append(p, n);
      s += "\r\n";
      co_return co_await c->send(s);
    };
    auto count = [st, seen_at](std::size_t n) { st->seen[seen_at].body_bytes += n; };
    switch (t.route) {
      case Route::not_found:
        (void)co_await c->send(
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        co_return;
      case Route::stream_one: {
        if (!co_await c->send(h1_answer(true))) co_return;
        auto up = std::make_shared<UploadPipe>(ex);
        auto f = *framing;
        // The one request carries both directions, so its body is read in a separate coroutine
        // while this one sends the answer.
        asio::co_spawn(
            ex,
            [c, up, f, count]() -> asio::awaitable<void> {
              auto r = co_await c->body(f, [&](const char* p, std::size_t n) {
                count(n);
                up->append(p, n);
              });
              up->end();
            },
            asio::detached);
        co_await vless_serve(st, up, chunked);
        (void)co_await c->send("0\r\n\r\n");
        c->conn->close();
        co_return;
      }
      case Route::download: {
        auto s = st->session(t.session, ex);
        if (!co_await c->send(h1_answer(true))) co_return;
        // The upload half comes from other requests, through the session's pipe.
        co_await vless_serve(st, s->up, chunked);
        (void)co_await c->send("0\r\n\r\n");
        c->conn->close();
        co_return;
      }
      case Route::stream_up: {
        auto s = st->session(t.session, ex);
        std::string p = padding();
        // The answer starts before the body is read, with a first chunk of padding, so the client
        // gets its headers while still uploading.
        if (!co_await c->send(h1_answer(true) + transport::chunk_size_line(p.size()) + p + "\r\n"))
          co_return;
        auto r = co_await c->body(*framing, [&](const char* d, std::size_t n) {
          count(n);
          s->up->append(d, n);
        });
        s->up->end();
        (void)co_await c->send("0\r\n\r\n");
        c->conn->close();
        co_return;
      }
      case Route::packet: {
        auto s = st->session(t.session, ex);
        std::string body;
        auto r = co_await c->body(*framing, [&](const char* d, std::size_t n) {
          count(n);
          body.append(d, n);
        });
        // The body is gathered whole before push, so a packet cut short does not enter the
        // session.
        if (!r) co_return;
        s->up->push(t.seq, std::move(body));
        if (!co_await c->send(h1_answer(false))) co_return;
        const std::string* connection = head.find("Connection");
        if (connection && lower(*connection) == "close") {
          c->conn->close();
          co_return;
        }
        break;  // keep-alive: the next request on this connection
      }
    }
  }
}

// ---- HTTP/2

HeaderList h2_answer(bool streaming, const char* status = "200") {
  HeaderList h = {{":status", status}};
  // An error answer carries nothing but the status and a zero length.
  if (std::string(status) != "200") {
    h.emplace_back("content-length", "0");
    return h;
  }
  h.emplace_back("access-control-allow-methods", "GET, POST");
  h.emplace_back("access-control-allow-origin", "*");
  if (streaming) {
    h.emplace_back("cache-control", "no-store");
    h.emplace_back("content-type", "text/event-stream");
    h.emplace_back("x-accel-buffering", "no");
  }
  h.emplace_back("x-padding", padding());
  if (!streaming) h.emplace_back("content-length", "0");
  return h;
}

// Moves one HTTP/2 request body into a pipe. A clean end becomes eof, so the target is
// half-closed; a failed read marks the pipe broken, so the target is closed.
asio::awaitable<void> feed_h2(std::shared_ptr<H2Session> h2, std::shared_ptr<H2Stream> s,
                              std::shared_ptr<UploadPipe> up,
                              std::function<void(std::size_t)> count) {
  std::vector<char> buf(64 * 1024);
  for (;;) {
    auto n = co_await h2->read(*s, asio::buffer(buf));
    if (!n) {
      up->broken = true;
      up->wake.notify();
      co_return;
    }
    if (*n == 0) break;
    count(*n);
    up->append(buf.data(), *n);
  }
  up->end();
}

asio::awaitable<void> handle_h2(StatePtr st, std::shared_ptr<H2Session> h2,
                                std::shared_ptr<H2Stream> s, int connection) {
  auto ex = co_await asio::this_coro::executor;
  const std::string* method = s->header(":method");
  const std::string* path = s->header(":path");
  SeenRequest seen{method ? *method : "", path ? *path : "", {}, true, 0, connection};
  for (const auto& [n, v] : s->headers) seen.headers.emplace_back(n, v);
  std::size_t seen_at = st->seen.size();
  st->seen.push_back(seen);
  auto count = [st, seen_at](std::size_t n) { st->seen[seen_at].body_bytes += n; };
  Target t = st->route(seen.method, seen.path);
  DownWrite down = [h2, s](const char* p, std::size_t n) -> asio::awaitable<Result<void>> {
    co_return co_await h2->write(*s, asio::buffer(p, n));
  };
  switch (t.route) {
    case Route::not_found:
      (void)h2->respond(*s, h2_answer(false, "404"), false);
      co_return;
    case Route::stream_one: {
      // The body is taken even from a stream the client has reset already.
      auto up = std::make_shared<UploadPipe>(ex);
      asio::co_spawn(ex, feed_h2(h2, s, up, count), asio::detached);
      // The last argument is true where body bytes follow the headers and false where the headers
      // are the whole answer, as for 404 and packets.
      if (!h2->respond(*s, h2_answer(true), true)) co_return;
      co_await vless_serve(st, up, down);
      (void)h2->finish(*s);
      co_return;
    }
    case Route::download: {
      auto session = st->session(t.session, ex);
      if (!h2->respond(*s, h2_answer(true), true)) co_return;
      co_await vless_serve(st, session->up, down);
      (void)h2->finish(*s);
      co_return;
    }
    case Route::stream_up: {
      auto session = st->session(t.session, ex);
      if (!h2->respond(*s, h2_answer(true), true)) co_return;
      std::string p = padding();
      (void)co_await h2->write(*s, asio::buffer(p));
      // Awaited here, not spawned, so the answer is finished only after the upload has ended.
      co_await feed_h2(h2, s, session->up, count);
      (void)h2->finish(*s);
      co_return;
    }
    case Route::packet: {
      auto session = st->session(t.session, ex);
      std::string body;
      std::vector<char> buf(64 * 1024);
      for (;;) {
        auto n = co_await h2->read(*s, asio::buffer(buf));
        // A packet whose read fails is not pushed, so later ones of its session stay waiting in
        // the pipe.
        if (!n) co_return;
        if (*n == 0) break;
        count(*n);
        body.append(buf.data(), *n);
      }
      session->up->push(t.seq, std::move(body));
      (void)h2->respond(*s, h2_answer(false), false);
      co_return;
    }
  }
}

asio::awaitable<void> serve_h2(StatePtr st, StreamPtr conn) {
  auto ex = co_await asio::this_coro::executor;
  auto h2 = H2Session::start(std::move(conn), H2Session::Role::server, ex);
  if (!h2) co_return;
  int connection = ++st->connections;
  for (;;) {
    auto s = co_await (*h2)->accept();
    if (!s) break;
    // Each stream gets its own coroutine, so a long download does not hold up the POSTs on the
    // same connection. The handlers share the session and may go on after this loop ends.
    asio::co_spawn(ex, handle_h2(st, *h2, *s, connection), asio::detached);
  }
}

}  // namespace

XhttpTestServer::XhttpTestServer(XhttpServerOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
}
XhttpTestServer::~XhttpTestServer() = default;

asio::awaitable<void> XhttpTestServer::serve(StreamPtr conn, bool h2) {
  if (h2)
    co_await serve_h2(state_, std::move(conn));
  else
    co_await serve_h1(state_, std::move(conn));
}

// This is the live list, not a copy. A new request may move its elements, so don't keep pointers
// to them while connections are being served.
const std::vector<SeenRequest>& XhttpTestServer::seen() const { return state_->seen; }

}  // namespace kestrune::engine::testing
