#include "shell/open_pictures_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPointer>
#include <filesystem>
#include <optional>

#include "shell/window_design.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// A folder of pictures with endings in any letter case, and files that are
// not pictures, offered through the chooser the window opens.
class OpenPicturesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.png", "B.JPG", "c.Jpeg", "d.webp", "e.GIF", "f.bmp", "海边.png",
                             "notes.txt", "png", "archive.png.zip"}) {
      WriteFile(scratch_.path() / name, "x");
    }
    fs::create_directory(scratch_.path() / "sub");
    parent_.show();
  }

  QFileDialog* Open() {
    QFileDialog* dialog =
        OpenPicturesDialog(parent_, [this](const TextList& paths) { chosen_ = paths; });
    // The desktop's own chooser cannot be driven from here; Qt's stands in.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(QString::fromStdString(scratch_.path().string()));
    return dialog;
  }

  // The names the chooser lists in the folder once it has read it.
  QStringList Listed(QFileDialog& dialog) {
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr) return {};
    const QString folder = QString::fromStdString(scratch_.path().string());
    RunEventsUntil([&] { return model->rowCount(model->index(folder)) >= 7; });
    QStringList names;
    const QModelIndex parent = model->index(folder);
    for (int row = 0; row < model->rowCount(parent); ++row) {
      names << model->fileName(model->index(row, 0, parent));
    }
    names.sort();
    return names;
  }

  TempDir scratch_;
  QWidget parent_;
  std::optional<TextList> chosen_;
};

TEST_F(OpenPicturesDialogTest, OffersPicturesInAnyLetterCase) {
  QPointer<QFileDialog> dialog = Open();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(design::kOpenPicturesTitle));
  EXPECT_EQ(dialog->selectedNameFilter(), OpenPicturesNameFilters().front());
  EXPECT_EQ(Listed(*dialog), QStringList({"B.JPG", "a.png", "c.Jpeg", "d.webp", "e.GIF", "f.bmp",
                                          "sub", "海边.png"}));
  dialog->reject();
}

TEST_F(OpenPicturesDialogTest, AcceptHandsOnTheChosenPathsAsBytes) {
  QPointer<QFileDialog> dialog = Open();
  auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(nameField, nullptr);
  nameField->setText("\"B.JPG\" \"海边.png\" \"a.png\"");
  // What the chooser's Open button does.
  QMetaObject::invokeMethod(dialog.data(), "accept", Qt::DirectConnection);

  ASSERT_TRUE(chosen_.has_value());
  const std::string folder = scratch_.path().string();
  EXPECT_EQ(*chosen_, TextList({Text(folder + "/B.JPG"), Text(folder + "/海边.png"),
                                Text(folder + "/a.png")}));
  // The chooser is gone once it closes.
  EXPECT_TRUE(RunEventsUntil([&] { return dialog.isNull(); }));
}

TEST_F(OpenPicturesDialogTest, CancelHandsOnNothing) {
  QPointer<QFileDialog> dialog = Open();
  dialog->selectFile("a.png");
  dialog->reject();
  EXPECT_FALSE(chosen_.has_value());
  EXPECT_TRUE(RunEventsUntil([&] { return dialog.isNull(); }));
}

TEST(OpenPicturesNameFilters, PicturesThenAllFiles) {
  const QStringList filters = OpenPicturesNameFilters();
  ASSERT_EQ(filters.size(), 2);
  EXPECT_EQ(filters[0], QString::fromUtf8(design::kOpenPicturesFilter) +
                            " (*.jpg *.jpeg *.bmp *.png *.gif *.webp"
                            " *.JPG *.JPEG *.BMP *.PNG *.GIF *.WEBP)");
  EXPECT_EQ(filters[1], QString::fromUtf8(design::kOpenAllFilesFilter) + " (*)");
}

}  // namespace
}  // namespace velmora::testing
