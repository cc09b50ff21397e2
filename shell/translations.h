#pragma once

#include <QLocale>
#include <QTranslator>
#include <memory>

namespace velmora {

// The language the window speaks in a locale: English in an English one;
// the design's Chinese in every other, C and POSIX among them.
enum class WindowLanguage { Chinese, English };
WindowLanguage LanguageOf(const QLocale& locale);

// The translators of one locale, installed on the application for as long
// as this lives: the window's English (compiled from
// shell/translations/velmora_en.ts into the program's resources) in an
// English locale, and Qt's own translations (qtbase_*.qm from Qt's
// translations folder, package qt6-translations-l10n) in the window's
// language, so that Qt's dialogs and buttons speak it beside the window's
// titles: the locale's own Chinese (zh_TW, ...) in a Chinese locale, Simplified
// Chinese in any other non-English one. A file that is not there leaves
// those texts as they are (Qt's in English).
class InstalledTranslations final {
 public:
  explicit InstalledTranslations(const QLocale& locale);
  ~InstalledTranslations();
  InstalledTranslations(const InstalledTranslations&) = delete;
  InstalledTranslations& operator=(const InstalledTranslations&) = delete;

  WindowLanguage language() const { return language_; }
  // Whether Qt's own translations were found and installed.
  bool qtTranslated() const { return qt_ != nullptr; }

 private:
  WindowLanguage language_;
  std::unique_ptr<QTranslator> window_;
  std::unique_ptr<QTranslator> qt_;
};

}  // namespace velmora
