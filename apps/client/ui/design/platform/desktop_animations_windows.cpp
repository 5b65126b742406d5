// Windows' "Show animations in Windows" switch (Settings > Accessibility > Visual effects).
#include <windows.h>

#include "platform/desktop_animations.h"

#ifndef SPI_GETCLIENTAREAANIMATION
#define SPI_GETCLIENTAREAANIMATION 0x1042  // older SDK headers lack it
#endif

namespace kestrune::ui {

void watchDesktopAnimations(QObject* owner, std::function<void(bool enabled)> report) {
  BOOL enabled = TRUE;
  if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0)) report(enabled != FALSE);
}

}  // namespace kestrune::ui
