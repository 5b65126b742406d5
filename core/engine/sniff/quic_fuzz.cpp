#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/sniff/quic.h"

namespace {

using kestrune::engine::sniff::Bytes;

// Random bytes almost never pass the packet's authentication, so half of the inputs are
// sealed into a valid Initial packet first: that reaches the frame parser and the reassembly.
std::vector<std::uint8_t> seal(Bytes frames) {
  static const std::uint8_t dcid[] = {0x83, 0x94, 0xc8, 0xf0, 0x3e, 0x51, 0x57, 0x08};
  static const auto keys = *kestrune::engine::sniff::client_initial_keys(dcid, 1);
  std::vector<std::uint8_t> payload(frames.begin(), frames.end());
  if (payload.size() < 1162) payload.resize(1162, 0);
  if (payload.size() > 4000) payload.resize(4000);
  std::size_t length = 4 + payload.size() + 16;
  std::vector<std::uint8_t> p = {0xc3, 0, 0, 0, 1, 8};
  p.insert(p.end(), dcid, dcid + 8);
  p.insert(p.end(), {0, 0, static_cast<std::uint8_t>(0x40 | (length >> 8)),
                     static_cast<std::uint8_t>(length), 0, 0, 0, 0});
  std::vector<std::uint8_t> sealed(payload.size() + 16);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(c, EVP_aes_128_gcm(), nullptr, keys.key.data(), keys.iv.data());
  EVP_EncryptUpdate(c, nullptr, &n, p.data(), static_cast<int>(p.size()));
  EVP_EncryptUpdate(c, sealed.data(), &n, payload.data(), static_cast<int>(payload.size()));
  EVP_EncryptFinal_ex(c, sealed.data() + n, &n);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + payload.size());
  std::size_t pn_offset = p.size() - 4;
  p.insert(p.end(), sealed.begin(), sealed.end());
  std::uint8_t mask[16];
  EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, keys.hp.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_EncryptUpdate(c, mask, &n, p.data() + pn_offset + 4, 16);
  EVP_CIPHER_CTX_free(c);
  p[0] ^= mask[0] & 0x0f;
  for (int i = 0; i < 4; ++i) p[pn_offset + i] ^= mask[1 + i];
  return p;
}

}  // namespace

// The first byte picks the mode: odd, the rest is datagrams split at each 0xff 0xfe pair; even,
// the rest is the plaintext of one Initial packet.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Bytes rest(data + 1, size - 1);
  if (data[0] & 1) {
    std::vector<Bytes> datagrams;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
      if (rest[i] == 0xff && rest[i + 1] == 0xfe) {
        datagrams.push_back(rest.subspan(start, i - start));
        start = i + 2;
      }
    }
    datagrams.push_back(rest.subspan(start));
    (void)kestrune::engine::sniff::sniff_quic(datagrams);
  } else {
    auto packet = seal(rest);
    Bytes one[] = {packet};
    (void)kestrune::engine::sniff::sniff_quic(one);
  }
  return 0;
}
