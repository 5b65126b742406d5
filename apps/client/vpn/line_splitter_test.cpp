// The bridge output's framing, which must match the service's reader (core/service/framing.cpp).
#include "vpn/line_splitter.h"

#include <QTest>

#include "vpn/line_splitter_test.h"

using namespace kestrune;

namespace {

// What a whole stream yields: the lines of all feed() calls in order, then the result of finish().
struct Split {
  QList<QByteArray> lines;
  std::optional<QByteArray> rest;
};

Split split(const QList<QByteArray>& chunks) {
  LineSplitter splitter;
  Split out;
  for (const QByteArray& chunk : chunks) out.lines += splitter.feed(chunk);
  out.rest = splitter.finish();
  return out;
}

// The stream as one chunk, byte by byte, and cut in two at every place: the lines must not
// depend on how the reads fell.
QList<QList<QByteArray>> chunkings(const QByteArray& stream) {
  // For "abc" the result is "abc" whole, then "a", "b", "c", then the cuts "a", "bc" and "ab",
  // "c". An empty stream gives one empty chunk, then no chunks at all, and no cuts.
  QList<QList<QByteArray>> all{{stream}};
  QList<QByteArray> bytes;
  for (char c : stream) bytes.append(QByteArray(1, c));
  all.append(bytes);
  for (qsizetype cut = 1; cut < stream.size(); ++cut) {
    all.append({stream.first(cut), stream.sliced(cut)});
  }
  return all;
}

}  // namespace

// A row holds a stream, the complete lines expected from it and whether an unterminated rest
// follows; "rest" is compared only when "hasRest" is true.
void LineSplitterTest::framesAsTheService_data() {
  QTest::addColumn<QByteArray>("stream");
  QTest::addColumn<QList<QByteArray>>("lines");
  QTest::addColumn<bool>("hasRest");
  QTest::addColumn<QByteArray>("rest");
  using L = QList<QByteArray>;
  QTest::newRow("line feeds") << QByteArray("a\nbc\n") << L{"a", "bc"} << false << QByteArray();
  QTest::newRow("cr lf") << QByteArray("a\r\nbc\r\n") << L{"a", "bc"} << false << QByteArray();
  QTest::newRow("bare cr stays in the line")
      << QByteArray("a\rb\n") << L{"a\rb"} << false << QByteArray();
  QTest::newRow("cr between json tokens")
      << QByteArray("{\"id\":1,\r\"result\":null}\n") << L{"{\"id\":1,\r\"result\":null}"} << false
      << QByteArray();
  // The slice before the line feed is "a\r\r", and one chop leaves "a\r".
  QTest::newRow("only one cr before the lf is dropped")
      << QByteArray("a\r\r\n") << L{"a\r"} << false << QByteArray();
  // The second line is "\r" before the chop and empty after it, so it counts like the bare line
  // feeds around it.
  QTest::newRow("empty lines are lines")
      << QByteArray("\n\r\n\na\n") << L{"", "", "", "a"} << false << QByteArray();
  QTest::newRow("unterminated rest")
      << QByteArray("a\nlast") << L{"a"} << true << QByteArray("last");
  QTest::newRow("rest loses a final cr")
      << QByteArray("a\nlast\r") << L{"a"} << true << QByteArray("last");
  // The held bytes are "\r", not empty, so finish() returns a value; dropping the "\r" then makes
  // that value empty rather than absent.
  QTest::newRow("a rest of one cr is an empty line")
      << QByteArray("a\n\r") << L{"a"} << true << QByteArray("");
  QTest::newRow("the service's own case") << QByteArray("a\nbc\r\n\nd\rx\r\nlast")
                                          << L{"a", "bc", "", "d\rx"} << true << QByteArray("last");
  QTest::newRow("nothing") << QByteArray() << L{} << false << QByteArray();
}

// Runs one row through all its chunkings. A failed QVERIFY2 returns from the test, so the message
// names the first chunking that went wrong.
void LineSplitterTest::framesAsTheService() {
  QFETCH(QByteArray, stream);
  QFETCH(QList<QByteArray>, lines);
  QFETCH(bool, hasRest);
  QFETCH(QByteArray, rest);
  for (const QList<QByteArray>& chunks : chunkings(stream)) {
    // Percent-encoding makes "\r" and "\n" visible in the message; the "|" between chunks appears
    // as "%7C".
    const QByteArray shape = "chunks: " + chunks.join('|').toPercentEncoding();
    Split got = split(chunks);
    QVERIFY2(got.lines == lines, shape.constData());
    QVERIFY2(got.rest.has_value() == hasRest, shape.constData());
    // Reading *got.rest is valid here because the check before it has already returned if the rest
    // were absent.
    if (hasRest) QVERIFY2(*got.rest == rest, shape.constData());
  }
}

QTEST_GUILESS_MAIN(LineSplitterTest)
