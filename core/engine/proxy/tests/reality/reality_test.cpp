// REALITY and Vision against the bytes an independent implementation put on the wire
// (recorded/), and our client against our own test server.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <csignal>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/server_settings.h"
#include "core/engine/proxy/tests/loopback_dialer.h"
#include "core/engine/proxy/tests/peer_harness.h"
#include "core/engine/proxy/tests/reality/reality_server.h"
#include "core/engine/proxy/vision.h"
#include "core/engine/transport/reality/handshake_codec.h"
#include "core/engine/transport/reality/reality_auth.h"
#include "core/engine/transport/reality/reality_client.h"
#include "core/engine/transport/reality/tls13_stream.h"
#include "core/engine/transport/tests/memory_stream.h"

namespace kestrune::engine {
namespace {

using namespace asio::experimental::awaitable_operators;
namespace tls13 = transport::tls13;
namespace peer = testing::reality;
using tls13::Bytes;
using tls13::View;

// Replays recorded REALITY connections through our TLS 1.3, authentication and Vision code, then
// checks a hello we build ourselves and runs our client against a test server on loopback. The
// recorded tests start from file() and secret(): decrypt() uses both to take off the outer TLS,
// and the plaintext it returns goes to a Vision decoder while its offsets say where raw inner
// records begin. recorded_server() supplies the key and shortId that open the session id of the
// recorded hellos and of our own. The loopback test shares one io_context, one listener and one
// log between steps, and run_for() stops and restarts that context around each step.
const std::string kRecorded = KESTRUNE_REALITY_RECORDED;
// These two are halves of one X25519 pair, and the recorded hellos were made for it. Changing
// either one alone breaks authentication, and changing both breaks the recorded connections.
constexpr const char* kServerPrivate = "aM25V_d1wcALjnL7JAdA2_VRPwC30P7Agl1muH9nUns";
constexpr const char* kServerPublic = "acrQmK33HAJVvyYq-PG8sjAM-CE5I98gPYW-Ua53Kio";
// This id is inside the recorded VLESS header and also goes to the Vision decoders, so it can't
// change without new recordings.
constexpr const char* kUser = "0a0acea6-3ee8-4aa6-a1e5-b42fb75254d5";
const char* const kConnections[] = {"conn1-http-3000", "conn2-https-3000", "conn4-http-100000"};

// A path that can't be opened gives empty Bytes and no error, so callers that index into the
// result rely on the capture being there.
Bytes file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes hex(const std::string& s) {
  Bytes out;
  // Takes two digits a step; an odd last digit is dropped, so "abc" gives the single byte 0xab.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(std::uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The period of 251 doesn't divide power-of-two block sizes, so a lost or repeated block shows up
// as a mismatch: byte 251 is 0 again, but byte 256 is 5.
Bytes pattern(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(i % 251);
  return out;
}

// The copy has no bounds check, so the parsed id must fit in a Uuid. The result is dereferenced
// unchecked, which holds for the constant kUser.
proxy::vision::Uuid user() {
  auto id = proxy::parse_user_id(kUser, "vless");
  proxy::vision::Uuid out{};
  std::copy(id->begin(), id->end(), out.begin());
  return out;
}

peer::ServerConfig recorded_server() {
  peer::ServerConfig c;
  auto key = transport::reality::decode_key(kServerPrivate);
  std::copy(key->begin(), key->end(), c.private_key.begin());
  std::array<std::uint8_t, 8> sid{};
  auto raw = hex("0123456789abcdef");
  std::copy(raw.begin(), raw.end(), sid.begin());
  // The list has one entry, which lets a test spoil short_ids[0] and know that no other shortId
  // can match.
  c.short_ids = {sid};
  return c;
}

// The ClientHello message of a recorded connection (its first record).
peer::ParsedHello recorded_hello(const std::string& conn) {
  Bytes c2s = file(kRecorded + "/" + conn + "/client-to-server.bin");
  // The record header is one byte of type, two of version and two of length, high byte first: 02
  // 00 at offsets 3 and 4 means 512. The hello must lie whole in this first record.
  std::size_t len = (std::size_t(c2s[3]) << 8) | c2s[4];
  auto h = peer::parse_client_hello(View(c2s).subspan(5, len));
  EXPECT_TRUE(h) << conn;
  // A failed parse is reported above, and the empty hello lets the caller go on to its own checks
  // instead of reading an empty optional.
  return h ? *h : peer::ParsedHello{};
}

// The key log's secret of a label for a client random.
Bytes secret(const std::string& label, View random) {
  // The client random picks the connection, since the one log holds the secrets of several. It is
  // turned into lower-case hex first because the match is on text.
  std::ifstream in(kRecorded + "/keylog.txt");
  std::string l, r, s, want;
  for (auto b : random) {
    // Two digits and the terminating zero that snprintf writes.
    char x[3];
    std::snprintf(x, sizeof x, "%02x", b);
    want += x;
  }
  // Reads three words at a time, so the match depends on the log holding exactly label, random and
  // secret for each entry.
  while (in >> l >> r >> s)
    if (l == label && r == want) return hex(s);
  // No match gives an empty secret, which the caller has to notice when it makes its cipher.
  return {};
}

// One direction of a recorded connection, the outer TLS taken off.
struct Direction {
  Bytes plain;                // application data, in order
  std::size_t app_start = 0;  // TCP offset of the first application record
  std::size_t app_end = 0;    // TCP offset after the last record the outer keys open
};

// Walks the TCP bytes record by record. Encrypted records are tried with the handshake key until
// one fails to open; from there on the application key is used, and the first record that key
// can't open ends the walk.
Direction decrypt(const std::string& conn, bool client_side) {
  Bytes c2s = file(kRecorded + "/" + conn + "/client-to-server.bin");
  Bytes s2c = file(kRecorded + "/" + conn + "/server-to-client.bin");
  // The client random starts after 5 bytes of record header, 4 of handshake header and 2 of
  // version: 5 + 4 + 2 = 11.
  View random = View(c2s).subspan(11, 32);
  // Skips 5 bytes of record header and 4 of handshake header to reach the ServerHello body, so the
  // body is the record length less 4.
  auto sh = tls13::parse_server_hello(View(s2c).subspan(9, ((s2c[3] << 8) | s2c[4]) - 4));
  EXPECT_TRUE(sh);
  auto suite = tls13::Suite(sh->suite);
  const char* who = client_side ? "CLIENT" : "SERVER";
  // The final false makes a cipher that opens records; the sealing one in the direct-copy test
  // passes true.
  auto hs = tls13::RecordCipher::make(
      suite, secret(std::string(who) + "_HANDSHAKE_TRAFFIC_SECRET", random), false);
  auto app = tls13::RecordCipher::make(
      suite, secret(std::string(who) + "_TRAFFIC_SECRET_0", random), false);
  EXPECT_TRUE(hs && app);
  Bytes& bytes = client_side ? c2s : s2c;
  Direction d;
  bool in_app = false;
  std::size_t p = 0;
  while (p + 5 <= bytes.size()) {
    std::size_t len = (std::size_t(bytes[p + 3]) << 8) | bytes[p + 4];
    // A capture may stop in the middle of a record; the cut piece is left out.
    if (p + 5 + len > bytes.size()) break;
    Bytes rec(bytes.begin() + std::ptrdiff_t(p), bytes.begin() + std::ptrdiff_t(p + 5 + len));
    std::uint8_t type = 0;
    std::span<std::uint8_t> pt;
    // TLS 1.3 gives its encrypted records the outer type 23. Others, such as the ServerHello and
    // change_cipher_spec, are stepped over.
    if (rec[0] == 23) {
      // open() works on a mutable buffer, so the trial with the handshake key gets its own copy
      // and rec stays whole for the application key.
      Bytes copy = rec;
      if (!in_app && hs->open(copy, type, pt)) {
        p += 5 + len;
        continue;
      }
      // Set once, at the first record the handshake key fails on; in_app never goes back to false.
      if (!in_app) d.app_start = p;
      in_app = true;
      if (!app->open(rec, type, pt)) break;  // the inner TLS, raw after the direct switch
      // The type here is the one from inside the encryption. Handshake messages and alerts sent
      // under the application key are opened, which keeps the record count right, but stay out of
      // plain.
      if (type == 23) d.plain.insert(d.plain.end(), pt.begin(), pt.end());
    }
    p += 5 + len;
    // The break above skips this line, so after a direct switch app_end is the offset of the first
    // raw inner record.
    if (in_app) d.app_end = p;
  }
  return d;
}

TEST(RealityRecorded, SessionIdAndTemporaryCertificateOfEveryConnection) {
  for (const char* conn : kConnections) {
    SCOPED_TRACE(conn);
    auto hello = recorded_hello(conn);
    // The plaintext it returns is 16 bytes: four of version, four of time and eight of shortId,
    // checked in parts below.
    auto auth = peer::authenticate(recorded_server(), hello);
    ASSERT_TRUE(auth) << auth.error().text();
    // Version 25.12.8 of that client, a zero, the time, the shortId.
    EXPECT_EQ(Bytes(auth->plaintext.begin(), auth->plaintext.begin() + 4), hex("190c0800"));
    EXPECT_EQ(Bytes(auth->plaintext.begin() + 8, auth->plaintext.end()), hex("0123456789abcdef"));
    if (std::string(conn) == "conn1-http-3000") {
      EXPECT_EQ(auth->auth_key,
                hex("41caff4559a469696277572575dad70c9641957062700944fdda5f56e03575b4"));
      // The time is in seconds, high byte first: 6b2612ec is 1797657324, the same number the hello
      // test gives to make_hello().
      EXPECT_EQ(Bytes(auth->plaintext.begin() + 4, auth->plaintext.begin() + 8), hex("6b2612ec"));
    }
    // The whole message is authenticated: one changed byte of the name fails.
    Bytes tampered = hello.message;
    tampered.back() ^= 1;
    auto t = peer::parse_client_hello(tampered);
    // The changed hello must still parse, so that the refusal below comes from authentication and
    // not from a broken message.
    ASSERT_TRUE(t);
    EXPECT_FALSE(peer::authenticate(recorded_server(), *t));
    // A wrong shortId is refused.
    auto other = recorded_server();
    // Turns the last byte from ef into ee. The private key is unchanged, so the shortId alone
    // decides the refusal.
    other.short_ids[0][7] ^= 1;
    EXPECT_FALSE(peer::authenticate(other, hello));

    Bytes der = file(kRecorded + "/" + conn + "/reality-cert.der");
    EXPECT_TRUE(transport::reality::temporary_certificate_key(der, auth->auth_key));
    Bytes wrong = auth->auth_key;
    // One changed bit in the auth key must be enough to refuse the certificate, which shows that
    // the check is tied to this connection's key.
    wrong[0] ^= 1;
    EXPECT_FALSE(transport::reality::temporary_certificate_key(der, wrong));
  }
}

TEST(RealityRecorded, VlessHeaderAndVisionFramesDecodeExactly) {
  // Version 0, the 16-byte id, then 0x12 = 18 bytes of addons: tag 0a, length 0x10 = 16 and the 16
  // letters of the flow. After that come command 1, port 0x94c0 = 38080, address type 1 and
  // 127.0.0.1. Together 1 + 16 + 3 + 16 + 8 = 44 bytes, the offset used below.
  const Bytes expected_header = [] {
    Bytes h = {0};
    auto id = user();
    h.insert(h.end(), id.begin(), id.end());
    Bytes rest = hex("120a10");
    h.insert(h.end(), rest.begin(), rest.end());
    Bytes flow = text("xtls-rprx-vision");
    h.insert(h.end(), flow.begin(), flow.end());
    rest = hex("0194c0017f000001");
    h.insert(h.end(), rest.begin(), rest.end());
    return h;
  }();
  const std::string get =
      "GET /pattern3000.bin HTTP/1.1\r\nHost: 127.0.0.1:38080\r\nUser-Agent: curl/7.88.1\r\n"
      "Accept: */*\r\n\r\n";
  auto c2s = decrypt("conn1-http-3000", true);
  ASSERT_GE(c2s.plain.size(), expected_header.size());
  EXPECT_EQ(Bytes(c2s.plain.begin(), c2s.plain.begin() + 44), expected_header);
  proxy::vision::Decoder up(user());
  Bytes content;
  auto used = up.decode(c2s.plain.data() + 44, c2s.plain.size() - 44, content);
  ASSERT_TRUE(used) << used.error().text();
  // The decoder must take up the padding as well, leaving nothing over, and stay framed because no
  // frame has ended the framing yet.
  EXPECT_EQ(*used, c2s.plain.size() - 44);
  EXPECT_EQ(content, text(get));
  EXPECT_EQ(up.mode(), proxy::vision::Mode::framed);

  auto s2c = decrypt("conn1-http-3000", false);
  // The response header is a zero version and a zero addon length, so the frames start at offset
  // 2.
  ASSERT_EQ(Bytes(s2c.plain.begin(), s2c.plain.begin() + 2), hex("0000"));
  proxy::vision::Decoder down(user());
  content.clear();
  used = down.decode(s2c.plain.data() + 2, s2c.plain.size() - 2, content);
  ASSERT_TRUE(used) << used.error().text();
  // 202 bytes of HTTP response header and 3000 of body.
  EXPECT_EQ(content.size(), 3202u);
  Bytes body = pattern(3000);
  // Compares from the end backwards, so the HTTP header in front needn't be parsed.
  EXPECT_TRUE(std::equal(body.rbegin(), body.rend(), content.rbegin()));

  // 100000 bytes: eight frames, the last with command 1, then the rest unframed.
  auto big = decrypt("conn4-http-100000", false);
  proxy::vision::Decoder ended(user());
  content.clear();
  used = ended.decode(big.plain.data() + 2, big.plain.size() - 2, content);
  ASSERT_TRUE(used);
  EXPECT_EQ(ended.mode(), proxy::vision::Mode::plain);
  // Decoding stops after the frame that ends the framing, and used says how far it got. What
  // follows is content as it stands and is joined on without a gap.
  content.insert(content.end(), big.plain.begin() + 2 + std::ptrdiff_t(*used), big.plain.end());
  body = pattern(100000);
  ASSERT_GT(content.size(), body.size());
  EXPECT_TRUE(std::equal(body.rbegin(), body.rend(), content.rbegin()));

  // Inner TLS 1.3 from the client: two frames of handshake, then command 2.
  auto inner = decrypt("conn2-https-3000", true);
  proxy::vision::Decoder direct(user());
  content.clear();
  used = direct.decode(inner.plain.data() + 44, inner.plain.size() - 44, content);
  ASSERT_TRUE(used);
  EXPECT_EQ(direct.mode(), proxy::vision::Mode::direct);
  EXPECT_EQ(content.size(), 240u + 196u + 24u);
  // 0x16 is the TLS handshake record type: the content is the inner TLS connection's own first
  // record.
  EXPECT_EQ(content[0], 0x16);
}

// The server's side of the inner-TLS connection read the way our client reads it: frames, the
// switch to raw inner records, and the server's stray outer close_notify at the end dropped.
TEST(RealityRecorded, DirectCopyReadsTheInnerRecordsAndDropsTheStrayCloseNotify) {
  const std::string conn = "conn2-https-3000";
  auto d = decrypt(conn, false);
  Bytes s2c = file(kRecorded + "/" + conn + "/server-to-client.bin");
  Bytes c2s = file(kRecorded + "/" + conn + "/client-to-server.bin");
  View random = View(c2s).subspan(11, 32);
  // Pins the offset that the comparisons at the end use as a plain number.
  ASSERT_EQ(d.app_end, 2806u);
  asio::io_context io;
  auto [near, far] = testing::memory_pipe(io.get_executor());
  Bytes received;
  proxy::vision::Mode mode = proxy::vision::Mode::framed;
  auto task = [&]() -> asio::awaitable<void> {
    // Starts at the first application record, so the outer handshake is left out and fresh
    // application ciphers begin at the right record.
    auto w = co_await far->write(
        asio::buffer(View(s2c).subspan(d.app_start).data(), s2c.size() - d.app_start));
    EXPECT_TRUE(w);
    (void)co_await far->shutdown_write();
    auto read = tls13::RecordCipher::make(tls13::Suite::aes_128_gcm_sha256,
                                          secret("SERVER_TRAFFIC_SECRET_0", random), false);
    // The stream needs a cipher for each direction, though this test writes nothing through it.
    auto write = tls13::RecordCipher::make(tls13::Suite::aes_128_gcm_sha256,
                                           secret("CLIENT_TRAFFIC_SECRET_0", random), true);
    // The empty RecordReader means that no bytes are left over from a handshake.
    auto tls = std::make_unique<tls13::Tls13Stream>(std::move(near), tls13::RecordReader{},
                                                    std::move(*read), std::move(*write));
    proxy::vision::Options o;
    o.id = user();
    // Lets the stream take off the two-byte response header that the decoder test skips by hand.
    o.read_response_header = true;
    proxy::vision::VisionStream vision(std::move(tls), std::move(o));
    std::vector<std::uint8_t> buf(4096);
    for (;;) {
      auto n = co_await vision.read(asio::buffer(buf));
      EXPECT_TRUE(n) << n.error().text();
      if (!n || *n == 0) break;
      received.insert(received.end(), buf.begin(), buf.begin() + std::ptrdiff_t(*n));
    }
    // Read here because the stream lives in this coroutine and is gone once it returns.
    mode = vision.read_mode();
  };
  // The lambda is a named local, so the references it captures stay valid until io.run() has
  // finished the coroutine.
  asio::co_spawn(io, task(), asio::detached);
  io.run();
  EXPECT_EQ(mode, proxy::vision::Mode::direct);
  // 815 bytes of inner handshake, 255 of the first inner application record, then raw records
  // up to the 24-byte outer close_notify that ends the capture.
  ASSERT_EQ(received.size(), 815u + 255u + (s2c.size() - 24 - 2806));
  // Byte 2806 of the capture must be byte 1070 of what was received, so the step from framed to
  // raw neither loses nor repeats a byte. The 24 bytes left out are 5 of record header, 2 of
  // alert, 1 of inner type and 16 of tag.
  EXPECT_TRUE(std::equal(s2c.begin() + 2806, s2c.end() - 24, received.begin() + 815 + 255));
  // 0x17 is the application data type. This inner record starts inside a Vision frame and goes on
  // in the raw bytes, so the join falls in the middle of it.
  EXPECT_EQ(received[815], 0x17);
}

// Our hello has the recorded browser hello's shape; only random values differ.
TEST(RealityHello, HasTheRecordedShapeAndAuthenticates) {
  transport::RealitySettings s;
  auto pub = transport::reality::decode_key(kServerPublic);
  std::copy(pub->begin(), pub->end(), s.publicKey.begin());
  auto sid = hex("0123456789abcdef");
  std::copy(sid.begin(), sid.end(), s.shortId.begin());
  // A fixed time makes the session id's plaintext predictable, and the name must be the recorded
  // one because server_name is compared byte for byte below.
  auto made = transport::reality::make_hello(s, "reality.test", 1797657324);
  ASSERT_TRUE(made) << made.error().text();
  auto ours = peer::parse_client_hello(made->hello.message);
  ASSERT_TRUE(ours);
  auto theirs = recorded_hello("conn1-http-3000");

  // A GREASE value has two equal bytes that end in a: 0x1a1a passes, while 0x1a2a passes the mask
  // but fails the second test.
  auto is_grease = [](std::uint16_t v) { return (v & 0x0f0f) == 0x0a0a && (v >> 8) == (v & 0xff); };
  // Maps each extension type to its size. The map sorts by type, so the order of extensions
  // doesn't count, and GREASE types are left out because they are random.
  auto shape = [&](const peer::ParsedHello& h) {
    std::map<std::uint16_t, std::size_t> sizes;
    for (const auto& [t, d] : h.extensions)
      if (!is_grease(t)) sizes[t] = d.size();
    return sizes;
  };
  EXPECT_EQ(ours->session_id.size(), 32u);
  ASSERT_EQ(ours->cipher_suites.size(), theirs.cipher_suites.size());
  EXPECT_TRUE(is_grease(ours->cipher_suites[0]));
  EXPECT_TRUE(std::equal(ours->cipher_suites.begin() + 1, ours->cipher_suites.end(),
                         theirs.cipher_suites.begin() + 1));
  ASSERT_EQ(ours->extensions.size(), theirs.extensions.size());
  EXPECT_TRUE(is_grease(ours->extensions.front().first));
  EXPECT_TRUE(ours->extensions.front().second.empty());
  EXPECT_TRUE(is_grease(ours->extensions.back().first));
  EXPECT_EQ(ours->extensions.back().second, Bytes{0});
  auto a = shape(*ours), b = shape(theirs);
  // The ECH GREASE payload is one of Chrome's four sizes; every other size matches.
  EXPECT_TRUE(a[0xfe0d] == 186 || a[0xfe0d] == 218 || a[0xfe0d] == 250 || a[0xfe0d] == 282);
  // Its size may rightly differ between the two hellos, so it leaves both maps before they are
  // compared.
  a.erase(0xfe0d);
  b.erase(0xfe0d);
  EXPECT_EQ(a, b);
  // The contents of these extensions don't depend on random values, so they must match in full and
  // not just in size.
  for (std::uint16_t t : {0x000b, 0xff01, 0x0023, 0x0017, 0x0005, 0x002d, 0x0012, 0x0010, 0x0000,
                          0x001b, 0x44cd, 0x000d}) {
    EXPECT_EQ(*ours->extension(t), *theirs.extension(t)) << std::hex << t;
  }
  // Versions and groups: the same but for the GREASE value in front.
  for (std::uint16_t t : {0x002b, 0x000a}) {
    Bytes x = *ours->extension(t), y = *theirs.extension(t);
    // The GREASE value follows the list's length field, which is one byte for supported_versions
    // (0x002b) and two for supported_groups (0x000a).
    std::size_t at = t == 0x002b ? 1 : 2;
    EXPECT_TRUE(is_grease(std::uint16_t((x[at] << 8) | x[at + 1])));
    // Puts the recorded GREASE value into our copy, so the comparison covers the rest of the list,
    // its order included.
    x[at] = y[at];
    x[at + 1] = y[at + 1];
    EXPECT_EQ(x, y) << std::hex << t;
  }
  ASSERT_EQ(ours->key_shares.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ours->key_shares[i].second.size(), theirs.key_shares[i].second.size());
    // The first share's group is a GREASE value and may differ; for that share just the key size
    // is compared.
    if (i) {
      EXPECT_EQ(ours->key_shares[i].first, theirs.key_shares[i].first);
    }
  }
  // The recorded server key opens our session id: our version, the time, the shortId.
  auto auth = peer::authenticate(recorded_server(), *ours);
  ASSERT_TRUE(auth) << auth.error().text();
  // 1a031b00 is 26, 3, 27 and 0; 6b2612ec is the time given to make_hello() above.
  EXPECT_EQ(Bytes(auth->plaintext.begin(), auth->plaintext.begin() + 8), hex("1a031b006b2612ec"));
  EXPECT_EQ(Bytes(auth->plaintext.begin() + 8, auth->plaintext.end()), sid);
}

std::string base64url(View b) {
  // Four characters for each three bytes, rounded up, and one for the zero that EVP_EncodeBlock
  // writes at the end. A 32-byte key needs 44 + 1, and 43 remain once the padding is gone.
  std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(), int(b.size()));
  out.resize(std::size_t(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  // Swaps the two characters in which the URL-safe alphabet differs from the standard one.
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

// Races the task against a timer on the caller's io_context. An empty result means the time ran
// out; a task that fails in its own way still gives a value, which holds its error.
template <typename T>
std::optional<T> run_for(asio::io_context& io, asio::awaitable<T> task, int seconds) {
  std::optional<T> out;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(seconds));
        // The operator cancels the loser and waits for it to finish; index 0 means the task came
        // first.
        auto r = co_await (std::move(task) || timer.async_wait(asio::use_awaitable));
        if (r.index() == 0) out.emplace(std::move(std::get<0>(r)));
        // The listener's pending accept would keep run() going, so the context has to be stopped
        // by hand.
        io.stop();
      },
      asio::detached);
  // A stopped context returns from run() at once, so without the restart a second call would do
  // nothing. Coroutines left waiting by an earlier call, such as the listener, carry on here.
  io.restart();
  io.run();
  return out;
}

// Our client through our server: a download, a wrong shortId sent on to dest, the header of a
// client that waits for the server, and UDP.
TEST(RealityLoopback, DownloadsFallsBackAndShapesTheVlessRequests) {
  std::signal(SIGPIPE, SIG_IGN);  // as the service: the server's kernel copy may meet a closed peer
  // The 7 extra bytes keep the download from ending on a round block size.
  testing::Targets targets(3 * 1024 * 1024 + 7);
  asio::io_context io;
  // A fresh pair for each run: the server takes the private half and outbound() gives the client
  // the public half.
  auto key = tls13::X25519Key::generate();
  peer::VlessServerConfig config;
  config.reality.private_key = key.priv;
  config.reality.short_ids = {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
  config.id = user();
  // dest: nothing listens there, so a client sent on gets its connection closed.
  config.dest = {asio::ip::make_address("127.0.0.1"), testing::free_port()};
  std::vector<std::string> log;
  // The log is how the test sees what reached the server, and the checks below compare its lines
  // word for word.
  config.log = [&](const std::string& s) { log.push_back(s); };
  // Port 0 lets the system choose a free port, which outbound() reads back from the acceptor.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::co_spawn(io, peer::listen(acceptor, config), asio::detached);

  // Builds a client from the same JSON shape a configuration has; the callers vary just the
  // shortId.
  auto outbound = [&](const std::string& short_id) {
    nlohmann::json c = {
        {"protocol", "vless"},
        {"settings",
         {{"vnext",
           {{{"address", "127.0.0.1"},
             {"port", acceptor.local_endpoint().port()},
             {"users",
              {{{"id", kUser}, {"encryption", "none"}, {"flow", "xtls-rprx-vision"}}}}}}}}},
        {"streamSettings",
         {{"network", "tcp"},
          {"security", "reality"},
          {"realitySettings",
           {{"serverName", "localhost"},
            {"fingerprint", "chrome"},
            {"publicKey", base64url(key.pub)},
            {"shortId", short_id}}}}}};
    OutboundConfig cfg;
    cfg.tag = "proxy";
    cfg.protocol = "vless";
    cfg.settings = c["settings"];
    cfg.streamSettings = c["streamSettings"];
    auto out = proxy::make_vless_outbound(cfg, testing::loopback_env(io.get_executor()));
    EXPECT_TRUE(out) << out.error().text();
    return *out;
  };
  auto download = [&](OutboundPtr out) -> asio::awaitable<Result<std::string>> {
    Destination to;
    to.network = Network::tcp;
    to.address = Address::of_ip(asio::ip::make_address("127.0.0.1"));
    to.port = targets.tcp_port();
    auto s = co_await out->dial(to);
    if (!s) co_return s.error();
    // HTTP/1.0 without keep-alive marks the end of the body by closing, and that is the
    // zero-length read the loop below waits for.
    std::string req = "GET /blob HTTP/1.0\r\n\r\n";
    auto w = co_await (*s)->write(asio::buffer(req));
    if (!w) co_return w.error();
    std::string all;
    std::vector<char> buf(64 * 1024);
    for (;;) {
      auto n = co_await (*s)->read(asio::buffer(buf));
      if (!n) co_return n.error();
      if (*n == 0) break;
      all.append(buf.data(), *n);
    }
    auto at = all.find("\r\n\r\n");
    if (at == std::string::npos) co_return Error("no response");
    co_return all.substr(at + 4);
  };

  auto got = run_for(io, download(outbound("0123456789abcdef")), 20);
  ASSERT_TRUE(got);
  // Two layers: the optional is empty on a timeout, and the Result inside it holds the dial or
  // read error.
  ASSERT_TRUE(*got) << got->error().text();
  EXPECT_TRUE(**got == targets.blob());
  // A shortId the server doesn't know: the hello goes on to dest.
  got = run_for(io, download(outbound("0123")), 20);
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  // rfind with position 0 tests for a prefix, so the rest of the message is free to vary.
  EXPECT_EQ(got->error().text().rfind("vless: reality: ", 0), 0u) << got->error().text();
  bool fell_back = false;
  for (const auto& l : log) fell_back = fell_back || l == "fallback: unknown shortId";
  EXPECT_TRUE(fell_back);

  auto saw = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  const std::string tcp_request = "vless: command 1 flow \"xtls-rprx-vision\" to 127.0.0.1:" +
                                  std::to_string(targets.tcp_port());
  // The first download logged this same request line; without the clear, saw() would be true
  // before the quiet client sent anything.
  log.clear();
  // A client that waits for the server to speak first: the header leaves on its own.
  auto quiet = [&](OutboundPtr out) -> asio::awaitable<bool> {
    Destination to{Network::tcp, Address::of_ip(asio::ip::make_address("127.0.0.1")),
                   targets.tcp_port()};
    auto s = co_await out->dial(to);
    if (!s) co_return false;
    // Shared, because the reading coroutine runs on its own and may still hold the stream when
    // this one returns.
    std::shared_ptr<Stream> stream = std::move(*s);
    // The stream goes in as a parameter: a coroutine keeps its parameters, not a lambda's captures.
    auto read = [](std::shared_ptr<Stream> st) -> asio::awaitable<void> {
      std::array<char, 16> buf{};
      (void)co_await st->read(asio::buffer(buf));
    };
    // The pending read is what should send the header, since this client writes nothing itself.
    asio::co_spawn(co_await asio::this_coro::executor, read(stream), asio::detached);
    asio::steady_timer tick(co_await asio::this_coro::executor);
    // Looks up to 100 times, 20 ms apart, so it gives up after about 2 seconds, well inside the 10
    // given to run_for().
    for (int i = 0; i < 100 && !saw(tcp_request); ++i) {
      tick.expires_after(std::chrono::milliseconds(20));
      co_await tick.async_wait(asio::use_awaitable);
    }
    // Closes the stream under the read that is still waiting, so it isn't left pending on a server
    // that stays silent.
    stream->close();
    co_return saw(tcp_request);
  };
  auto heard = run_for(io, quiet(outbound("0123456789abcdef")), 10);
  ASSERT_TRUE(heard);
  EXPECT_TRUE(*heard);

  // UDP is plain VLESS (servers refuse it under the Vision flow), and never to port 443.
  auto udp = [&](OutboundPtr out, std::uint16_t port) -> asio::awaitable<Result<void>> {
    Destination to{Network::udp, Address::of_ip(asio::ip::make_address("127.0.0.1")), port};
    auto p = co_await out->open_packet(to);
    if (!p) co_return p.error();
    const char ping[] = "ping";
    // The send result is kept and returned after the close, so a refusal made at this point
    // reaches the caller as well as one made by open_packet().
    auto w = co_await (*p)->send(asio::buffer(ping, 4), to);
    std::array<char, 16> buf{};
    Destination from;
    (void)co_await (*p)->receive(asio::buffer(buf), from);  // this server serves TCP only
    (*p)->close();
    co_return w;
  };
  auto quic = run_for(io, udp(outbound("0123456789abcdef"), 443), 10);
  ASSERT_TRUE(quic);
  ASSERT_FALSE(*quic);
  EXPECT_EQ(quic->error().text(), "vless: flow \"xtls-rprx-vision\" doesn't carry UDP to port 443");
  (void)run_for(io, udp(outbound("0123456789abcdef"), targets.udp_port()), 10);
  // Command 2 is UDP, and the flow is empty although the client's user is configured with Vision.
  // The result of the exchange doesn't matter here; the request line in the log does.
  EXPECT_TRUE(saw("vless: command 2 flow \"\" to 127.0.0.1:" + std::to_string(targets.udp_port())));
}

}  // namespace
}  // namespace kestrune::engine
