#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace kestrune {

// Splits a byte stream into lines ending at "\n", "\r\n" or "\r" (a "\r\n" split across two
// chunks is one ending). `finish` yields the unterminated rest, if any.
class LineSplitter {
 public:
  QList<QByteArray> feed(const QByteArray& chunk);
  std::optional<QByteArray> finish();

 private:
  QByteArray partial_;
  bool skipLf_ = false;
};

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(const QByteArray& bytes);

}  // namespace kestrune
