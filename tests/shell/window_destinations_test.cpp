// The list menu's destinations: a .sxcu imported through the window's
// chooser and chosen in "上传目标" takes the next drop, through the real
// host's custom-uploader form; a link row whose upload can be undone offers
// "从图床删除".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "shell/main_window.h"
#include "shell/report_list.h"
#include "shell/window_design.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/host_process.h"
#include "tests/support/loopback_port.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"
#include "upload/destination_store.h"

namespace velmora::testing {
namespace {

// Presses the right button on `row` of `list` and, in the popped-up menu,
// runs `inMenu` with it before closing it.
void PressWithMenu(ReportList& list, int row, const std::function<void(QMenu&)>& inMenu) {
  QWidget& rows = *list.viewport();
  const QPoint at = list.visualRect(list.model()->index(row, 0)).center();
  QCursor::setPos(rows.mapToGlobal(at));
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    inMenu(*menu);
    menu->close();
  });
  SendMouse(rows, QEvent::MouseButtonPress, Qt::RightButton, at);
  SendMouse(rows, QEvent::MouseButtonRelease, Qt::RightButton, at);
  QApplication::processEvents();
}

// The visible items of `menu` by their text.
std::map<std::string, QAction*> Items(QMenu& menu) {
  std::map<std::string, QAction*> items;
  for (QAction* action : menu.actions()) {
    if (action->isVisible()) items[action->text().toStdString()] = action;
  }
  return items;
}

class WindowDestinations : public ::testing::Test {
 protected:
  WindowDestinations() { window_.show(); }

  TempDir config_;
  ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path().string()};
  // The built-in destination leads nowhere: only the chosen one can work.
  ScopedEnv uploadHost_{"VELMORA_UPLOAD_HOST", "127.0.0.1:" + std::to_string(UnusedPort())};
  ScopedEnv uploadUrl_{"VELMORA_UPLOAD_URL", std::nullopt};
  ScopedEnv pictureHost_{"VELMORA_PICTURE_HOST", std::nullopt};
  DroppedFilesScope dropped_;
  MainWindow window_{WindowServices{}};
};

TEST_F(WindowDestinations, AnImportedSxcuChosenFromTheMenuTakesTheNextDrop) {
  HostProcess host;
  const HostRun printed =
      RunHostToCompletion({"--uploader-config", "sharex", "--upload", host.uploadHost(), "--data",
                           (config_.path() / "unused-data").string()});
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  TempDir files;
  const std::string sxcu = files.Write("my host.sxcu", printed.out);

  // Through the window's own chooser, Qt's standing in for the desktop's.
  QPointer<QFileDialog> dialog = window_.OnImportDestinationRequested();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(design::kImportDestinationTitle));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->selectFile(QString::fromStdString(sxcu));
  static_cast<QDialog*>(dialog.data())->accept();
  ASSERT_TRUE(
      RunEventsUntil([&] { return LoadDefaultDestinations().set.destinations.size() == 2; }));
  const std::string name = LoadDefaultDestinations().set.destinations.back().name;
  EXPECT_EQ(LoadDefaultDestinations().set.current, kBuiltinDestinationName);

  // Something must be listed for a right press on a row.
  ListUploaded(window_, "https://pics.example/large/aaa", "a.png", "/home/u/a.png");
  bool chosen = false;
  PressWithMenu(window_.LinkList(), 0, [&](QMenu& menu) {
    const auto items = Items(menu);
    ASSERT_EQ(items.count(design::kDestinationsItemText), 1u);
    QMenu* destinations = items.at(design::kDestinationsItemText)->menu();
    ASSERT_NE(destinations, nullptr);
    std::map<std::string, bool> listed;
    for (QAction* item : destinations->actions()) {
      listed[item->data().toString().toStdString()] = item->isChecked();
    }
    EXPECT_EQ(listed, (std::map<std::string, bool>{{std::string(kBuiltinDestinationName), true},
                                                   {name, false}}));
    for (QAction* item : destinations->actions()) {
      if (item->data().toString().toStdString() == name) {
        item->trigger();
        chosen = true;
      }
    }
  });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(LoadDefaultDestinations().set.current, name);

  const auto picture = files.path() / "shore.png";
  const QByteArray png = DistinctPng(4242);
  WriteFile(picture, png);
  window_.OnPathsDropped({PathText(picture)});
  ASSERT_TRUE(RunEventsUntil([&] { return window_.Records().size() == 2; }));
  const UploadRecord& record = window_.Records().all().back();
  ASSERT_FALSE(record.failed()) << record.outcome.detail;
  EXPECT_EQ(record.outcome.destination, Text(name));
  EXPECT_EQ(
      record.outcome.link,
      Text("https://" + host.pictureHost() + "/large/" +
           Sha256Hex(std::string(png.constData(), static_cast<std::size_t>(png.size()))) + ".png"));
}

// Only a link row whose upload left a deletion offers to delete it.
TEST_F(WindowDestinations, DeletingIsOfferedWhereTheUploadCanBeUndone) {
  UploadOutcome undoable{"https://bucket.example/2026-12-13/abc.png"};
  undoable.destination = "bucket";
  undoable.deletion = "2026-12-13/abc.png";
  ListOutcome(window_, undoable, "a.png", "/home/u/a.png");
  ListUploaded(window_, "https://pics.example/large/bbb", "b.png", "/home/u/b.png");
  // Link row 1 is a's, row 0 b's.
  std::optional<bool> onUndoable, onOther, onFileList;
  PressWithMenu(window_.LinkList(), 1, [&](QMenu& menu) {
    onUndoable = Items(menu).count(design::kDeleteUploadItemText) == 1;
  });
  PressWithMenu(window_.LinkList(), 0, [&](QMenu& menu) {
    onOther = Items(menu).count(design::kDeleteUploadItemText) == 1;
  });
  PressWithMenu(window_.FileList(), 0, [&](QMenu& menu) {
    onFileList = Items(menu).count(design::kDeleteUploadItemText) == 1;
  });
  EXPECT_EQ(onUndoable, true);
  EXPECT_EQ(onOther, false);
  EXPECT_EQ(onFileList, false);
}

// A file that is no uploader is said, and nothing is added.
TEST_F(WindowDestinations, AFileThatIsNoUploaderIsRefused) {
  TempDir files;
  EXPECT_FALSE(window_.ImportDestinationFile(files.Write("x.sxcu", "{\"nothing\": 1}")));
  QMessageBox* box = nullptr;
  ASSERT_TRUE(RunEventsUntil([&] { return (box = OpenMessageBox()) != nullptr; }));
  EXPECT_TRUE(box->text().startsWith(QString::fromUtf8(design::kImportDestinationFailed)));
  box->close();
  EXPECT_EQ(LoadDefaultDestinations().set.destinations.size(), 1u);
}

}  // namespace
}  // namespace velmora::testing
