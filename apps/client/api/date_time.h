#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace kestrune {

// An ISO 8601 date-time: date, "T", time, and an optional zone ("Z" or an offset). Without a
// zone the text is local time. None when the text has another form.
std::optional<QDateTime> parseIsoDateTime(const QString& text);

}  // namespace kestrune
