// The list menu's destination items, after the designed ones: "上传目标"
// (the destinations, the current one checked), "导入上传配置…" and, on a link
// row whose upload can be undone, "从图床删除".
#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>
#include <variant>

#include "shell/main_window.h"
#include "shell/translated.h"
#include "shell/window_design.h"
#include "upload/destination_store.h"
#include "upload/destination_uploader.h"

namespace velmora {

namespace {

// The design's texts, in the window's language.
QString Words(const char* design) { return Tr(design); }

QString Words(const std::string& system) { return QString::fromUtf8(system); }

// The name a destination has in the submenu: the built-in one is told
// apart in the user's language; the others keep the user's own names.
QString MenuName(const Destination& destination) {
  if (destination.kind == DestinationKind::Builtin) return Words(design::kBuiltinDestinationText);
  // '&' would mark a shortcut letter.
  return Words(destination.name).replace('&', "&&");
}

}  // namespace

void MainWindow::BuildDestinationItems() {
  menuItems_.destinations = listMenu_->addMenu(Words(design::kDestinationsItemText));
  menuItems_.importDestination = listMenu_->addAction(Words(design::kImportDestinationItemText));
  connect(menuItems_.importDestination, &QAction::triggered, this,
          [this] { OnImportDestinationRequested(); });
  menuItems_.deleteUpload = listMenu_->addAction(Words(design::kDeleteUploadItemText));
  connect(menuItems_.deleteUpload, &QAction::triggered, this, [this] {
    if (!menuRow_) return;
    const std::uint64_t number = *menuRow_;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, Words(design::kDeleteUploadTitle), Words(design::kDeleteUploadQuestion),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) OnDeleteUploadSelected(number);
  });
  menuItems_.deleteUpload->setVisible(false);
}

void MainWindow::RefreshDestinationsMenu() {
  QMenu& menu = *menuItems_.destinations;
  // The items go with clear(); their group, a child of the menu, would not.
  qDeleteAll(menu.findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
  menu.clear();
  const DestinationsLoad load = LoadDefaultDestinations();
  if (!load.error.empty()) {
    // Said where it is chosen; uploads fail naming the file as well.
    QAction* problem = menu.addAction(Words(design::kDestinationsUnusable) + Words(load.error));
    problem->setEnabled(false);
    return;
  }
  auto* group = new QActionGroup(&menu);
  group->setExclusive(true);
  const std::string current = load.set.Current().name;
  for (const Destination& destination : load.set.destinations) {
    QAction* item = menu.addAction(MenuName(destination));
    item->setCheckable(true);
    item->setChecked(destination.name == current);
    item->setData(Words(destination.name));
    group->addAction(item);
    connect(item, &QAction::triggered, this,
            [this, name = destination.name] { OnDestinationChosen(name); });
  }
}

void MainWindow::OnDestinationChosen(const std::string& name) {
  const std::optional<std::filesystem::path> file = DestinationsFile();
  DestinationsLoad load = LoadDefaultDestinations();
  if (!file || !load.error.empty()) {
    ShowNote(Words(design::kDestinationsUnusable) + Words(load.error), true);
    return;
  }
  if (load.set.Find(name) == nullptr || load.set.current == name) return;
  load.set.current = name;
  const std::string problem = SaveDestinations(*file, load.set);
  if (!problem.empty()) ShowNote(Words(design::kDestinationsUnusable) + Words(problem), true);
}

QFileDialog* MainWindow::OnImportDestinationRequested() {
  auto* dialog = new QFileDialog(this, Words(design::kImportDestinationTitle));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters({Words(design::kImportDestinationFilter), Words(design::kAllFilesFilter)});
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
    ImportDestinationFile(std::filesystem::path(chosen.toStdString()));
  });
  dialog->open();
  return dialog;
}

std::optional<std::string> MainWindow::ImportDestinationFile(const std::filesystem::path& file) {
  auto read = ReadDestinationFile(file);
  if (const auto* problem = std::get_if<std::string>(&read)) {
    ShowNote(Words(design::kImportDestinationFailed) + Words(*problem), true);
    return std::nullopt;
  }
  const std::optional<std::filesystem::path> place = DestinationsFile();
  DestinationsLoad load = LoadDefaultDestinations();
  if (!place || !load.error.empty()) {
    ShowNote(Words(design::kImportDestinationFailed) + Words(load.error), true);
    return std::nullopt;
  }
  const std::string name = AddUnderFreeName(load.set, std::get<Destination>(std::move(read)));
  const std::string problem = SaveDestinations(*place, load.set);
  if (!problem.empty()) {
    ShowNote(Words(design::kImportDestinationFailed) + Words(problem), true);
    return std::nullopt;
  }
  return name;
}

void MainWindow::OnDeleteUploadSelected(std::uint64_t number) {
  const UploadRecord* record = records_.Find(number);
  if (record == nullptr || record->outcome.deletion.empty()) return;
  const DestinationsLoad load = LoadDefaultDestinations();
  const Destination* destination =
      load.error.empty() ? load.set.Find(record->outcome.destination.view()) : nullptr;
  if (destination == nullptr) {
    ShowNote(Words(design::kDeleteUploadFailed) +
                 Words(load.error.empty() ? "the destination " + record->outcome.destination.str() +
                                                " is no longer among the destinations"
                                          : load.error),
             true);
    return;
  }
  const Deletion deletion = DeleteUpload(*destination, record->outcome.deletion);
  switch (deletion.step) {
    case Deletion::Step::OpenInBrowser: {
      // As ShareX does: the page may ask to confirm, or need the browser's
      // session. Only a web address is opened, never another scheme.
      const QUrl url(Words(deletion.url), QUrl::StrictMode);
      if (url.isValid() && (url.scheme() == "https" || url.scheme() == "http")) {
        QDesktopServices::openUrl(url);
      } else {
        ShowNote(Words(design::kDeleteUploadFailed) + Words(deletion.url), true);
      }
      return;
    }
    case Deletion::Step::Deleted:
      ShowNote(Words(design::kDeleteUploadDone), false);
      return;
    case Deletion::Step::NotPossible:
    case Deletion::Step::Failed:
      ShowNote(Words(design::kDeleteUploadFailed) + Words(deletion.problem), true);
      return;
  }
}

void MainWindow::ShowNote(const QString& text, bool problem) {
  auto* box = new QMessageBox(problem ? QMessageBox::Warning : QMessageBox::Information,
                              Words(design::kDestinationsItemText), text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->open();
}

}  // namespace velmora
