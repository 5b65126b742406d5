// LineReader: line ends, buffer growth and shrinking, over-long lines, reads that come later.
#include "core/service/protocol/framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kestrune::service {
namespace {

// Feeds the reader from a string, at most chunk bytes per read.
struct Source {
  std::string data;
  std::size_t chunk = 1 << 20;
  std::size_t at = 0;
  LineReader::Read read() {
    return [this](char* out, std::size_t size) -> Result<std::size_t> {
      std::size_t n = std::min({size, chunk, data.size() - at});
      std::copy_n(data.data() + at, n, out);
      at += n;
      return n;
    };
  }
};

std::vector<std::string> lines(LineReader& reader) {
  std::vector<std::string> out;
  while (auto line = reader.Next()) out.emplace_back(*line);
  return out;
}

TEST(LineReader, SplitsAtLineFeedsWhateverTheChunks) {
  const std::vector<std::string> want = {"a", "bc", "", "d\rx", "last"};
  for (std::size_t chunk : {1, 2, 3, 7, 1000}) {
    Source src{"a\nbc\r\n\nd\rx\r\nlast", chunk};
    LineReader reader(src.read(), 4, 64);
    EXPECT_EQ(lines(reader), want) << "chunk " << chunk;
    EXPECT_EQ(reader.Stopped(), LineReader::Stop::input);
  }
}

TEST(LineReader, DropsOnlyOneCarriageReturn) {
  Source src{"a\r\r\nb\r"};
  LineReader reader(src.read());
  EXPECT_EQ(lines(reader), (std::vector<std::string>{"a\r", "b"}));
}

TEST(LineReader, LimitCountsTheLineEnd) {
  const std::size_t max = 256;
  {
    // Exactly at the limit with its line feed: taken, and the buffer grew from small.
    Source src{std::string(max - 1, 'x') + "\nnext\n", 5};
    LineReader reader(src.read(), 16, max);
    auto first = reader.Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), max - 1);
    EXPECT_EQ(reader.Capacity(), max);
    auto second = reader.Next();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, "next");
    EXPECT_EQ(reader.Capacity(), 16u) << "the buffer shrinks back after a large line";
  }
  {
    Source src{std::string(max, 'x') + "\n"};
    LineReader reader(src.read(), 16, max);
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.Stopped(), LineReader::Stop::tooLong);
  }
  {
    // A last line without a line end gets no extra room.
    Source src{std::string(max, 'x')};
    LineReader reader(src.read(), 16, max);
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.Stopped(), LineReader::Stop::tooLong);
  }
}

TEST(LineReader, GrowsOnlyAsNeeded) {
  Source src{std::string(100, 'a') + "\n" + std::string(10, 'b') + "\n"};
  LineReader reader(src.read(), 64, 1 << 20);
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.Capacity(), 128u);
}

TEST(LineReader, ReportsAReadError) {
  int calls = 0;
  LineReader reader([&](char* out, std::size_t) -> Result<std::size_t> {
    if (calls++ == 0) {
      std::copy_n("ok\npart", 7, out);
      return std::size_t{7};
    }
    return Error("read: broken");
  });
  EXPECT_EQ(*reader.Next(), "ok");
  EXPECT_FALSE(reader.Next()) << "a line cut by an error is not a line";
  EXPECT_EQ(reader.Stopped(), LineReader::Stop::error);
  EXPECT_EQ(reader.Error().text(), "read: broken");
}

// A source with nothing to give between its chunks: the reader waits and goes on where it was,
// also in the middle of a line that grows the buffer.
TEST(LineReader, GoesOnAfterNothingToReadYet) {
  const std::vector<std::string> chunks = {"a\nb", "c\r", "\n" + std::string(100, 'x'), "y\nlast"};
  std::size_t next = 0, at = 0;
  bool gap = true;
  LineReader reader(
      [&](char* out, std::size_t size) -> Result<std::size_t> {
        if (next == chunks.size()) return std::size_t{0};
        if (gap) {
          gap = false;
          return Error::coded(LineReader::kNothingYet, "nothing yet");
        }
        std::size_t n = std::min(size, chunks[next].size() - at);
        std::copy_n(chunks[next].data() + at, n, out);
        at += n;
        if (at == chunks[next].size()) {
          ++next;
          at = 0;
          gap = true;
        }
        return n;
      },
      4, 256);
  std::vector<std::string> got;
  int waits = 0;
  for (;;) {
    std::optional<std::string_view> line = reader.Next();
    if (line) {
      got.emplace_back(*line);
    } else if (reader.Waiting()) {
      ++waits;
    } else {
      break;
    }
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a", "bc", std::string(100, 'x') + "y", "last"}));
  EXPECT_EQ(waits, 4);
  EXPECT_EQ(reader.Stopped(), LineReader::Stop::input);
}

}  // namespace
}  // namespace kestrune::service
