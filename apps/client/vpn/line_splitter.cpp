/*
 * Cuts a byte stream into lines wherever the chunk borders fall, and checks bytes for UTF-8.
 * feed() keeps the unfinished tail in partial_ for the next call, and finish() hands that tail out
 * once the stream has ended.
 */
#include "vpn/line_splitter.h"

#include <QStringDecoder>

namespace kestrune {
namespace {

QByteArray withoutFinalCr(QByteArray line) {
  if (line.endsWith('\r')) line.chop(1);
  return line;
}

}  // namespace

QList<QByteArray> LineSplitter::feed(const QByteArray& chunk) {
  // The bytes held from earlier chunks hold no line feed: search only the new ones.
  qsizetype lf = partial_.size();
  partial_.append(chunk);
  QList<QByteArray> lines;
  qsizetype start = 0;
  while ((lf = partial_.indexOf('\n', lf)) >= 0) {
    lines.append(withoutFinalCr(partial_.sliced(start, lf - start)));
    // One step past the line feed is both the next line's start and the next search position: in
    // "a\nbc\n" the feed at 1 gives "a" and start 2.
    start = ++lf;
  }
  partial_.remove(0, start);
  return lines;
}

std::optional<QByteArray> LineSplitter::finish() {
  if (partial_.isEmpty()) return std::nullopt;
  QByteArray rest = std::move(partial_);
  partial_.clear();
  return withoutFinalCr(std::move(rest));
}

bool isValidUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() works lazily: only the conversion to QString runs the decoder, so hasError() means
  // nothing before it.
  QString text = decoder.decode(bytes);
  return !decoder.hasError();
}

}  // namespace kestrune
