#include "vpn/line_splitter.h"

#include <QStringDecoder>

namespace kestrune {

QList<QByteArray> LineSplitter::feed(const QByteArray& chunk) {
  QList<QByteArray> lines;
  for (char c : chunk) {
    if (skipLf_) {
      skipLf_ = false;
      if (c == '\n') continue;
    }
    if (c == '\n' || c == '\r') {
      lines.append(partial_);
      partial_.clear();
      skipLf_ = c == '\r';
      continue;
    }
    partial_.append(c);
  }
  return lines;
}

std::optional<QByteArray> LineSplitter::finish() {
  if (partial_.isEmpty()) return std::nullopt;
  QByteArray rest = std::move(partial_);
  partial_.clear();
  return rest;
}

bool isValidUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  return !decoder.hasError();
}

}  // namespace kestrune
