/*
 * Builds a protected client Initial packet, the inverse of what sniff_quic undoes, for tests and
 * fuzzing. It writes the clear header, seals the frames with that header as authenticated data,
 * then masks the header with a sample of the ciphertext, so these steps cannot be reordered.
 */
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/engine/sniff/quic.h"

namespace kestrune::engine::sniff::tests {

// Seals frames into an Initial packet the way a client does: padded with zeros to padded_to
// bytes, a 4-byte packet number pn, the keys of the given version (1 or 2) for dcid, and header
// protection on.
inline std::vector<std::uint8_t> seal_initial(const InitialKeys& keys, Bytes dcid,
                                              std::uint32_t version, std::uint32_t pn,
                                              std::vector<std::uint8_t> frames,
                                              std::size_t padded_to) {
  if (frames.size() < padded_to) frames.resize(padded_to, 0);
  std::uint8_t type = version == 1 ? 0 : 1;
  // The low bits of 0xc3 are 3, announcing a 4-byte packet number, and the reserved bits stay
  // zero.
  std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(0xc3 | (type << 4)),
                                 static_cast<std::uint8_t>(version >> 24),
                                 static_cast<std::uint8_t>(version >> 16),
                                 static_cast<std::uint8_t>(version >> 8),
                                 static_cast<std::uint8_t>(version),
                                 static_cast<std::uint8_t>(dcid.size())};
  p.insert(p.end(), dcid.begin(), dcid.end());
  std::size_t length = 4 + frames.size() + 16;
  // Empty source connection id, empty token, then length as a 2-byte varint, which holds up to
  // 16383. With 1162 bytes of frames, length is 1182 = 0x049e, written 44 9e.
  p.insert(p.end(), {0x00, 0x00, static_cast<std::uint8_t>(0x40 | (length >> 8)),
                     static_cast<std::uint8_t>(length)});
  std::size_t pn_offset = p.size();
  for (int i = 3; i >= 0; --i) p.push_back(static_cast<std::uint8_t>(pn >> (8 * i)));
  std::array<std::uint8_t, 12> nonce = keys.iv;
  for (int i = 0; i < 4; ++i) nonce[11 - i] ^= static_cast<std::uint8_t>(pn >> (8 * i));
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0;
  std::vector<std::uint8_t> sealed(frames.size() + 16);
  EVP_EncryptInit_ex(c, EVP_aes_128_gcm(), nullptr, keys.key.data(), nonce.data());
  // At this point p is exactly the unmasked header, packet number included, which the reader must
  // rebuild to authenticate.
  EVP_EncryptUpdate(c, nullptr, &n, p.data(), static_cast<int>(p.size()));
  EVP_EncryptUpdate(c, sealed.data(), &n, frames.data(), static_cast<int>(frames.size()));
  EVP_EncryptFinal_ex(c, sealed.data() + n, &n);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + frames.size());
  p.insert(p.end(), sealed.begin(), sealed.end());
  std::uint8_t mask[16];
  EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, keys.hp.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  // The sample starts 4 bytes after pn_offset, here the first ciphertext byte. Even with no
  // frames, the tag alone supplies its 16 bytes.
  EVP_EncryptUpdate(c, mask, &n, p.data() + pn_offset + 4, 16);
  EVP_CIPHER_CTX_free(c);
  p[0] ^= mask[0] & 0x0f;
  for (int i = 0; i < 4; ++i) p[pn_offset + i] ^= mask[1 + i];
  return p;
}

}  // namespace kestrune::engine::sniff::tests
