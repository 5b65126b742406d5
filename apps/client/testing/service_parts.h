#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include "services.h"

namespace kestrune::testing {

// A bridge script whose every answer is the disconnected state.
inline constexpr const char* kDisconnectedBridge =
    R"({"default":{"send":["{\"id\":$ID,\"result\":{\"state\":\"disconnected\"}}"]}})";

// A configuration for the API at `apiBases`, with a placeholder site.
AppConfig testConfig(QList<QUrl> apiBases, QUrl siteUri = QUrl("https://site.test"));

// Parts over `config`, a memory store and a device with no details; the rest is the test's.
ServiceParts memoryServiceParts(AppConfig config);

// The scripted stand-in bridge as the engine, playing `script` (written to `dir`/script.json)
// and recording into `dir`/record.txt, and geo data from `dir`/assets.
void useFakeBridge(ServiceParts& parts, const QString& dir, const char* script);

}  // namespace kestrune::testing
