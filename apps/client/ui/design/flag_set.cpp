/*
 * Answers by the image provider's own path rule, without rendering the flag.
 */
#include "flag_set.h"

#include <QFile>

#include "flag_image_provider.h"

namespace kestrune::ui {

bool FlagSet::has(const QString& code) const {
  QString path = FlagImageProvider::flagPath(code);
  return !path.isEmpty() && QFile::exists(path);
}

}  // namespace kestrune::ui
