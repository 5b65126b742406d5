/*
 * Splits ISO 8601 text with one anchored pattern, then checks the ranges the pattern leaves open.
 * Text with an offset comes back converted to UTC.
 */
#include "date_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace kestrune {

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
  static const QRegularExpression re(
      R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)"
      R"((?:([Zz])|([+-])(\d{2}):?(\d{2}))?$)");
  QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  int ms = 0;
  // Pads or cuts the fraction to three digits without rounding: "5" becomes "500", so 500 ms, and
  // "1239" becomes 123.
  if (!m.captured(7).isEmpty()) ms = (m.captured(7) + "00").left(3).toInt();
  QTime time(m.captured(4).toInt(), m.captured(5).toInt(),
             m.captured(6).isEmpty() ? 0 : m.captured(6).toInt(), ms);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  if (!m.captured(8).isEmpty()) return QDateTime(date, time, QTimeZone::utc());
  if (!m.captured(9).isEmpty()) {
    int hours = m.captured(10).toInt(), minutes = m.captured(11).toInt();
    if (hours > 23 || minutes > 59) return std::nullopt;
    // "+02:30" gives 9000 seconds and "-02:30" gives -9000; toUTC then moves the moment to UTC.
    int offset = (hours * 3600 + minutes * 60) * (m.captured(9) == "-" ? -1 : 1);
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
  }
  return QDateTime(date, time, Qt::LocalTime);
}

}  // namespace kestrune
