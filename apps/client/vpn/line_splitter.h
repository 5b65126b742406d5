#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace kestrune {

// Splits the bridge's output into lines as the service frames them: a line ends at "\n", and one
// "\r" right before it is dropped, so "\r\n" ends a line too, even split across two chunks. A
// "\r" anywhere else stays in the line (JSON allows it between tokens). Empty lines are given out
// like any other. `finish` yields the unterminated rest, if any, with one final "\r" dropped.
class LineSplitter {
 public:
  QList<QByteArray> feed(const QByteArray& chunk);
  std::optional<QByteArray> finish();

 private:
  QByteArray partial_;
};

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(const QByteArray& bytes);

}  // namespace kestrune
