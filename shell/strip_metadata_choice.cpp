#include "shell/strip_metadata_choice.h"

#include <QSettings>

namespace velmora {

namespace {

constexpr const char* kKey = "uploads/stripMetadata";

}  // namespace

// Found anew each time rather than through QSettings' user scope, which
// settles on a folder once per process.
QString StripMetadataChoice::SettingsFile() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty() || !config.startsWith(QLatin1Char('/'))) {
    config = qEnvironmentVariable("HOME") + QStringLiteral("/.config");
  }
  return config + QStringLiteral("/velmora/velmora.conf");
}

namespace {

QSettings Settings() {
  return QSettings(StripMetadataChoice::SettingsFile(), QSettings::IniFormat);
}

}  // namespace

StripMetadataChoice::StripMetadataChoice()
    : flag_(std::make_shared<std::atomic<bool>>(Settings().value(kKey, false).toBool())) {}

void StripMetadataChoice::choose(bool strip) {
  flag_->store(strip, std::memory_order_relaxed);
  QSettings settings = Settings();
  settings.setValue(kKey, strip);
  settings.sync();
}

}  // namespace velmora
