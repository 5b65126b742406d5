#pragma once

#include <array>
#include <asio/buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrune::engine::netstack {

inline constexpr std::size_t kChunkSize = 16 * 1024;
inline constexpr std::size_t kMaxChunksPerRing = 64;  // rings up to 1 MiB

// Fixed-size buffers shared by every flow of a stack; released chunks are kept for reuse (up to
// a limit), so a busy steady path allocates nothing.
class ChunkPool {
 public:
  explicit ChunkPool(std::size_t max_free);
  ~ChunkPool();
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;

  std::uint8_t* get();
  void put(std::uint8_t* chunk);
  std::size_t in_use() const { return in_use_; }

 private:
  std::vector<std::uint8_t*> free_;
  std::size_t max_free_;
  std::size_t in_use_ = 0;
};

// A byte ring addressed by 32-bit positions (TCP sequence numbers or queue offsets): position p
// lives at p mod capacity. Chunks are taken from the pool when written and handed back when no
// live range touches them, so an idle ring holds no memory but its table of chunks, which it
// takes when first written.
class ChunkRing {
 public:
  // capacity: a power of two, a multiple of kChunkSize, at most kMaxChunksPerRing chunks.
  void set_capacity(std::size_t capacity);
  std::size_t capacity() const { return capacity_; }

  void write(ChunkPool& pool, std::uint32_t pos, const std::uint8_t* data, std::size_t size);
  void read(std::uint32_t pos, std::uint8_t* out, std::size_t size) const;
  // Where [pos, pos + size) lies, as up to `max` pieces in order (one per chunk it touches):
  // returns how many were stored. A range of up to 64 KiB touches at most kMaxSlices chunks.
  static constexpr std::size_t kMaxSlices = 65536 / kChunkSize + 1;
  std::size_t slices(std::uint32_t pos, std::size_t size, asio::const_buffer* out,
                     std::size_t max) const;
  // The whole ring from a position inside a chunk.
  static constexpr std::size_t kMaxRingSlices = kMaxChunksPerRing + 1;
  // The same for space to be written, taking the chunks it lies in from the pool as write does;
  // those left without data go back with retain.
  std::size_t prepare(ChunkPool& pool, std::uint32_t pos, std::size_t size,
                      asio::mutable_buffer* out, std::size_t max);
  // Keeps the chunks that hold positions in [begin, end) and returns the others to the pool.
  void retain(ChunkPool& pool, std::uint32_t begin, std::uint32_t end);
  void release_all(ChunkPool& pool);
  std::size_t chunks_held() const;

 private:
  std::size_t chunk_count() const { return capacity_ / kChunkSize; }

  std::unique_ptr<std::uint8_t*[]> chunks_;  // chunk_count() entries once written
  std::uint32_t capacity_ = 0;
};

}  // namespace kestrune::engine::netstack
