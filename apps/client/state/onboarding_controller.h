#pragma once

#include <QObject>

#include "app_scope_task.h"
#include "storage.h"

namespace kestrune {

// Whether the intro was seen; stored as "intro_seen" = "1".
class OnboardingController : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool seen READ seen NOTIFY changed)
 public:
  explicit OnboardingController(KeyValueStore& store, QObject* parent = nullptr);

  bool seen() const { return seen_; }

  QCoro::Task<> load();
  // Records the intro as seen; `quiet` leaves listeners untold (the home screen's first frame).
  QCoro::Task<> markSeen(bool quiet = false);

  Q_INVOKABLE QCoro::QmlTask markSeenAsync(bool quiet = false);

  ErrorText errorText;

 signals:
  void changed();

 private:
  KeyValueStore& store_;
  bool seen_ = false;
};

}  // namespace kestrune
