#include "shell/open_pictures_dialog.h"

#include <QFile>
#include <QFileDialog>

#include "shell/local_paths.h"
#include "shell/translated.h"
#include "shell/window_design.h"

namespace velmora {

namespace {

// The dialog's choice as the bytes on disk. Desktop choosers hand back
// URLs, which keep a name that is not UTF-8 intact; where one gives no
// local URL, the path Qt decoded is encoded back.
TextList ChosenPaths(const QFileDialog& dialog) {
  TextList paths;
  const QList<QUrl> urls = dialog.selectedUrls();
  for (const QUrl& url : urls) {
    std::optional<Text> path = LocalPathOf(url);
    if (!path) {
      const QByteArray encoded = QFile::encodeName(url.toLocalFile());
      if (encoded.isEmpty()) continue;
      path = Text(std::string_view(encoded.constData(), static_cast<size_t>(encoded.size())));
    }
    paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace

QStringList OpenPicturesNameFilters() {
  QStringList lower, upper;
  for (const char* ending : kPictureEndings) {
    lower << QStringLiteral("*.") + QLatin1String(ending);
    upper << QStringLiteral("*.") + QString(QLatin1String(ending)).toUpper();
  }
  return {Tr(design::kOpenPicturesFilter) + " (" + (lower + upper).join(' ') + ")",
          Tr(design::kOpenAllFilesFilter) + " (*)"};
}

QFileDialog* OpenPicturesDialog(QWidget& parent, PicturesChosen chosen) {
  auto* dialog = new QFileDialog(&parent, Tr(design::kOpenPicturesTitle));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilters(OpenPicturesNameFilters());
  QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, chosen = std::move(chosen)] {
    const TextList paths = ChosenPaths(*dialog);
    if (!paths.empty() && chosen) chosen(paths);
  });
  dialog->open();
  return dialog;
}

}  // namespace velmora
