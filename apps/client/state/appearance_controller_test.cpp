// The appearance and the onboarding controllers: one stored key each.
#include "state/appearance_controller.h"

#include <QSignalSpy>
#include <QTest>

#include "state/appearance_controller_test.h"
#include "state/onboarding_controller.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// A store whose writes fail, to see what a failed write leaves behind.
class FailingStore : public MemoryKeyValueStore {
 public:
  QCoro::Task<> write(QString, QString) override {
    throw StorageError("store: locked");
    // Never reached, but it makes this function a coroutine. The exception is then kept in the
    // task and appears when the caller awaits it, as with a real store, and not at the call
    // itself.
    co_return;
  }
};

}  // namespace

void AppearanceControllerTest::loads_data() {
  QTest::addColumn<QString>("stored");  // "-" for nothing stored
  QTest::addColumn<QString>("mode");
  QTest::newRow("nothing") << "-"
                           << "system";
  QTest::newRow("light") << "light"
                         << "light";
  QTest::newRow("dark") << "dark"
                        << "dark";
  // Stored text is matched exactly, so a capital letter is enough to fall back to system.
  QTest::newRow("capital letter") << "Dark"
                                  << "system";
  // This text takes the same fallback as any unknown one; choose() removes the key for system and
  // does not write it.
  QTest::newRow("system is never stored") << "system"
                                          << "system";
}

void AppearanceControllerTest::loads() {
  QFETCH(QString, stored);
  MemoryKeyValueStore store;
  // "-" leaves the key out, so load() sees no value at all.
  if (stored != "-") store.values["appearance"] = stored;
  AppearanceController appearance(store);
  waitTask(appearance.load());
  QTEST(appearance.modeName(), "mode");
}

void AppearanceControllerTest::chooseNotifiesThenStores() {
  MemoryKeyValueStore store;
  AppearanceController appearance(store);
  QSignalSpy notes(&appearance, &AppearanceController::changed);
  // The mode is system from construction, even without load(), so this call returns early.
  waitTask(appearance.choose(ThemeMode::system));  // unchanged: nothing
  QCOMPARE(notes.size(), 0);
  waitTask(appearance.choose(ThemeMode::dark));
  QCOMPARE(store.values.value("appearance"), "dark");
  waitTask(appearance.choose(ThemeMode::system));
  QVERIFY(!store.values.contains("appearance"));
  // One signal for dark and one for the return to system; the first call sent none.
  QCOMPARE(notes.size(), 2);

  // A failed write reaches the caller after listeners saw the new mode.
  FailingStore locked;
  AppearanceController failing(locked);
  QSignalSpy told(&failing, &AppearanceController::changed);
  QVERIFY(caught<StorageError>(failureOf(failing.choose(ThemeMode::light))));
  // There is no rollback: the controller says light while the store holds nothing, so a controller
  // loaded afterwards would start with system.
  QCOMPARE(failing.mode(), ThemeMode::light);
  QCOMPARE(told.size(), 1);
}

void AppearanceControllerTest::onboarding() {
  MemoryKeyValueStore store;
  OnboardingController intro(store);
  waitTask(intro.load());
  QVERIFY(!intro.seen());
  QSignalSpy notes(&intro, &OnboardingController::changed);
  waitTask(intro.markSeen(true));  // quiet: stored, nobody told
  QVERIFY(intro.seen());
  QCOMPARE(notes.size(), 0);
  QCOMPARE(store.values.value("intro_seen"), "1");
  // Emptied so that a write by the second markSeen() would show up.
  store.values.clear();
  waitTask(intro.markSeen());  // already seen: nothing
  QVERIFY(store.values.isEmpty());

  // Never loaded, so it starts as not seen and markSeen() has something to change. Without the
  // quiet argument it also notifies.
  OnboardingController fresh(store);
  QSignalSpy freshNotes(&fresh, &OnboardingController::changed);
  waitTask(fresh.markSeen());
  QCOMPARE(freshNotes.size(), 1);
  // Only the exact text "1" counts as seen. " 1" has a leading space and is refused like the
  // others.
  for (const char* odd : {"yes", "true", "0", " 1"}) {
    store.values["intro_seen"] = odd;
    // Each value gets its own controller, so no earlier result can carry over.
    OnboardingController restarted(store);
    waitTask(restarted.load());
    // The value serves as the failure message and shows which of the four was accepted.
    QVERIFY2(!restarted.seen(), odd);
  }
  store.values["intro_seen"] = "1";
  OnboardingController restarted(store);
  waitTask(restarted.load());
  QVERIFY(restarted.seen());
}

QTEST_GUILESS_MAIN(AppearanceControllerTest)
