#include "shell/window_settings.h"

#include <QSettings>
#include <QString>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velmora {

namespace {

constexpr const char* kCopyLinksKey = "window/copyLinksAfterBatch";
constexpr const char* kCopyFormatKey = "window/copyFormat";

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

QString FileName(const std::filesystem::path& file) {
  return QString::fromStdString(file.string());
}

}  // namespace

std::optional<std::filesystem::path> DefaultSettingsFile() {
  std::filesystem::path configHome(Environment("XDG_CONFIG_HOME"));
  if (!configHome.is_absolute()) {
    const std::filesystem::path home(Environment("HOME"));
    if (!home.is_absolute()) return std::nullopt;
    configHome = home / ".config";
  }
  return configHome / "velmora" / "velmora.conf";
}

WindowSettings::WindowSettings(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
  if (!file_) return;
  const QSettings stored(FileName(*file_), QSettings::IniFormat);
  copyLinksAfterBatch_ = stored.value(kCopyLinksKey, true).toBool();
  const QByteArray word = stored.value(kCopyFormatKey).toString().toUtf8();
  copyFormat_ =
      ParseLinkFormat(std::string_view(word.constData(), static_cast<size_t>(word.size())))
          .value_or(LinkFormat::Url);
}

void WindowSettings::SetCopyLinksAfterBatch(bool on) {
  if (on == copyLinksAfterBatch_) return;
  copyLinksAfterBatch_ = on;
  Write();
}

void WindowSettings::SetCopyFormat(LinkFormat format) {
  if (format == copyFormat_) return;
  copyFormat_ = format;
  Write();
}

void WindowSettings::Write() const {
  if (!file_) return;
  // Other keys of the file (other parts of the program may keep theirs
  // there) are left as they are. QSettings writes the whole file anew and
  // renames it into place, creating the folder when needed.
  QSettings stored(FileName(*file_), QSettings::IniFormat);
  stored.setValue(kCopyLinksKey, copyLinksAfterBatch_);
  stored.setValue(kCopyFormatKey,
                  QString::fromUtf8(std::string(LinkFormatWord(copyFormat_)).c_str()));
  stored.sync();
}

}  // namespace velmora
