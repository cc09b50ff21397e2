#include "shell/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace velmora {

namespace {

// Where the window's own translations are in the resources.
constexpr const char* kWindowTranslations = ":/i18n/velmora_en.qm";

std::unique_ptr<QTranslator> Installed(std::unique_ptr<QTranslator> translator, bool loaded) {
  if (!loaded || !QCoreApplication::installTranslator(translator.get())) return nullptr;
  return translator;
}

}  // namespace

WindowLanguage LanguageOf(const QLocale& locale) {
  return locale.language() == QLocale::English ? WindowLanguage::English : WindowLanguage::Chinese;
}

InstalledTranslations::InstalledTranslations(const QLocale& locale)
    : language_(LanguageOf(locale)) {
  if (language_ == WindowLanguage::English) {
    // Qt's own texts are English already.
    auto window = std::make_unique<QTranslator>();
    const bool loaded = window->load(QString::fromUtf8(kWindowTranslations));
    window_ = Installed(std::move(window), loaded);
    return;
  }
  const QLocale chinese =
      locale.language() == QLocale::Chinese
          ? locale
          : QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
  auto qt = std::make_unique<QTranslator>();
  const bool loaded = qt->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  qt_ = Installed(std::move(qt), loaded);
}

InstalledTranslations::~InstalledTranslations() {
  if (window_) QCoreApplication::removeTranslator(window_.get());
  if (qt_) QCoreApplication::removeTranslator(qt_.get());
}

}  // namespace velmora
