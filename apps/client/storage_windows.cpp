// Windows: one file in the per-user data folder, sealed with the user's data-protection key
// (DPAPI), so other users and other machines cannot read it.
#include <windows.h>
// After windows.h, which it builds on.
#include <dpapi.h>

#include <QStandardPaths>

#include "file_store.h"
#include "storage.h"

namespace kestrune {
namespace {

QByteArray protect(const QByteArray& plain, bool seal) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  BOOL ok = seal ? CryptProtectData(&in, L"Kestrune", nullptr, nullptr, nullptr,
                                    CRYPTPROTECT_UI_FORBIDDEN, &out)
                 : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                      CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!ok) {
    throw StorageError(seal ? "store: cannot seal the store" : "store: cannot open the store");
  }
  QByteArray result(reinterpret_cast<const char*>(out.pbData), static_cast<int>(out.cbData));
  LocalFree(out.pbData);
  return result;
}

}  // namespace

SecureKeyValueStore::SecureKeyValueStore() {
  QString path =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kestrune/store.bin";
  backend_ = std::make_unique<FileKeyValueStore>(
      path, [](const QByteArray& b) { return protect(b, true); },
      [](const QByteArray& b) { return protect(b, false); });
  backendName_ = "dpapi-file";
}

}  // namespace kestrune
