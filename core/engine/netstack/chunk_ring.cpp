/*
 * Keeps a ring's bytes in fixed-size chunks borrowed from a pool. Writing or preparing a range
 * takes the chunks it touches, and retain or release_all hands them back once their bytes are no
 * longer needed. The ring doesn't remember its pool, so the caller must pass the same one each
 * time, and must release the chunks before dropping the ring.
 */
#include "core/engine/netstack/chunk_ring.h"

#include <algorithm>
#include <cstring>

namespace kestrune::engine::netstack {

ChunkPool::ChunkPool(std::size_t max_free) : max_free_(max_free) { free_.reserve(max_free); }

ChunkPool::~ChunkPool() {
  for (auto* c : free_) delete[] c;
}

// A reused chunk still holds its last user's bytes; nothing is cleared here.
std::uint8_t* ChunkPool::get() {
  ++in_use_;
  if (!free_.empty()) {
    auto* c = free_.back();
    free_.pop_back();
    return c;
  }
  return new std::uint8_t[kChunkSize];
}

void ChunkPool::put(std::uint8_t* chunk) {
  --in_use_;
  if (free_.size() < max_free_) {
    free_.push_back(chunk);
  } else {
    delete[] chunk;
  }
}

void ChunkRing::set_capacity(std::size_t capacity) {
  capacity_ = static_cast<std::uint32_t>(capacity);
  // Frees only the table, not the chunks it points to, so the ring must hold none at this point.
  chunks_.reset();
}

namespace {

// Calls piece(chunk index, offset in the chunk, length) for each piece of [pos, pos + size) in a
// ring of `capacity`, in order, up to `max` pieces; returns how many there were.
template <typename Piece>
std::size_t each_piece(std::uint32_t capacity, std::uint32_t pos, std::size_t size,
                       std::size_t max, Piece piece) {
  std::size_t count = 0;
  while (size && count < max) {
    // The mask works because capacity is a power of two, which also keeps the ring continuous when
    // pos wraps at 2^32. With a capacity of 32768, 10000 bytes from position 40000 start at 7232:
    // 9152 bytes fill up chunk 0 and 848 go to chunk 1.
    std::uint32_t at = pos & (capacity - 1);
    std::size_t offset = at % kChunkSize;
    std::size_t n = std::min(size, kChunkSize - offset);
    piece(at / kChunkSize, offset, n);
    ++count;
    pos += static_cast<std::uint32_t>(n);
    size -= n;
  }
  return count;
}

constexpr std::size_t kAllPieces = ~std::size_t{0};

}  // namespace

void ChunkRing::write(ChunkPool& pool, std::uint32_t pos, const std::uint8_t* data,
                      std::size_t size) {
  // make_unique zeroes the table, and a null entry means no chunk is held there.
  if (size && !chunks_) chunks_ = std::make_unique<std::uint8_t*[]>(chunk_count());
  each_piece(capacity_, pos, size, kAllPieces, [&](std::size_t i, std::size_t at, std::size_t n) {
    if (!chunks_[i]) chunks_[i] = pool.get();
    std::memcpy(chunks_[i] + at, data, n);
    data += n;
  });
}

// The range must have been written or prepared and still be retained, as missing chunks are not
// checked for.
void ChunkRing::read(std::uint32_t pos, std::uint8_t* out, std::size_t size) const {
  each_piece(capacity_, pos, size, kAllPieces, [&](std::size_t i, std::size_t at, std::size_t n) {
    std::memcpy(out, chunks_[i] + at, n);
    out += n;
  });
}

std::size_t ChunkRing::slices(std::uint32_t pos, std::size_t size, asio::const_buffer* out,
                              std::size_t max) const {
  return each_piece(capacity_, pos, size, max, [&](std::size_t i, std::size_t at, std::size_t n) {
    *out++ = asio::const_buffer(chunks_[i] + at, n);
  });
}

std::size_t ChunkRing::prepare(ChunkPool& pool, std::uint32_t pos, std::size_t size,
                               asio::mutable_buffer* out, std::size_t max) {
  if (size && !chunks_) chunks_ = std::make_unique<std::uint8_t*[]>(chunk_count());
  return each_piece(capacity_, pos, size, max, [&](std::size_t i, std::size_t at, std::size_t n) {
    if (!chunks_[i]) chunks_[i] = pool.get();
    *out++ = asio::mutable_buffer(chunks_[i] + at, n);
  });
}

void ChunkRing::retain(ChunkPool& pool, std::uint32_t begin, std::uint32_t end) {
  // Unsigned subtraction gives the right length even when end has wrapped past 2^32.
  std::uint32_t length = end - begin;
  std::size_t count = chunk_count();
  if (!chunks_) return;
  if (length == 0) {
    release_all(pool);
    return;
  }
  // Such a range can also begin and end in the same chunk after going round: with a capacity of
  // 32768, [10000, 40000) has first and last both 0, and the walk below would keep only chunk 0.
  if (length > capacity_ - kChunkSize) return;  // the live range touches every chunk
  std::size_t first = (begin & (capacity_ - 1)) / kChunkSize;
  std::size_t last = ((end - 1) & (capacity_ - 1)) / kChunkSize;
  std::array<bool, kMaxChunksPerRing> keep{};
  // Walks round the end of the table: with a capacity of 65536, [60000, 70000) keeps chunks 3 and
  // 0.
  for (std::size_t i = first;; i = (i + 1) % count) {
    keep[i] = true;
    if (i == last) break;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!keep[i] && chunks_[i]) {
      pool.put(chunks_[i]);
      chunks_[i] = nullptr;
    }
  }
}

// The table itself stays, so the next write only needs chunks.
void ChunkRing::release_all(ChunkPool& pool) {
  if (!chunks_) return;
  for (std::size_t i = 0; i < chunk_count(); ++i) {
    if (chunks_[i]) {
      pool.put(chunks_[i]);
      chunks_[i] = nullptr;
    }
  }
}

std::size_t ChunkRing::chunks_held() const {
  if (!chunks_) return 0;
  return static_cast<std::size_t>(std::count_if(
      chunks_.get(), chunks_.get() + chunk_count(), [](const std::uint8_t* c) { return c; }));
}

}  // namespace kestrune::engine::netstack
