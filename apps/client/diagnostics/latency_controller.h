#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <chrono>
#include <optional>

#include "api/records.h"

namespace kestrune {

// TCP connect time per location, measured at most once per 120 seconds.
class LatencyController : public QObject {
  Q_OBJECT
 public:
  explicit LatencyController(QObject* parent = nullptr) : QObject(parent) {}

  QCoro::Task<> measure(QList<AppServer> servers);
  std::optional<int> ms(const QString& locationKey) const { return results_.value(locationKey); }
  bool measured(const QString& locationKey) const { return results_.contains(locationKey); }
  bool measuring() const { return measuring_; }
  const std::optional<QDateTime>& lastMeasured() const { return lastMeasured_; }
  const QHash<QString, std::optional<int>>& results() const { return results_; }

  // Time limit of one probe; the measurement's pause between runs.
  std::chrono::milliseconds probeTimeout = std::chrono::seconds(3);
  std::chrono::milliseconds pause = std::chrono::seconds(120);

 signals:
  void changed();

 private:
  QHash<QString, std::optional<int>> results_;
  std::optional<QDateTime> lastMeasured_;
  bool measuring_ = false;
};

}  // namespace kestrune
