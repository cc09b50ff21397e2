// What the drop target takes, with which effect, and what it hands on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "shell/drop_rules.h"
#include "shell/drop_target.h"
#include "shell/main_window.h"

namespace velmora::testing {
namespace {

constexpr Qt::DropActions kAll = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

struct EffectCase {
  Qt::DropActions allowed;
  Qt::KeyboardModifiers keys;
  Qt::DropAction expected;
};

TEST(DropRules, EffectFollowsKeysAndWhatTheSourceAllows) {
  const EffectCase cases[] = {
      {kAll, Qt::NoModifier, Qt::CopyAction},
      {Qt::MoveAction | Qt::LinkAction, Qt::NoModifier, Qt::MoveAction},
      {Qt::LinkAction, Qt::NoModifier, Qt::LinkAction},
      {Qt::IgnoreAction, Qt::NoModifier, Qt::IgnoreAction},
      {kAll, Qt::ControlModifier, Qt::CopyAction},
      {kAll, Qt::ShiftModifier, Qt::MoveAction},
      {kAll, Qt::ControlModifier | Qt::ShiftModifier, Qt::IgnoreAction},
      {Qt::MoveAction, Qt::ControlModifier, Qt::IgnoreAction},
      {Qt::CopyAction, Qt::ShiftModifier, Qt::IgnoreAction},
      {Qt::CopyAction, Qt::AltModifier, Qt::CopyAction},
  };
  for (const EffectCase& c : cases) {
    EXPECT_EQ(ChooseDropAction(c.allowed, c.keys), c.expected)
        << "allowed " << c.allowed.toInt() << " keys " << c.keys.toInt();
  }
}

TEST(DropRules, DroppedTextIsOnePathAloneOrEveryPathWithCrLf) {
  const QUrl a = QUrl::fromLocalFile("/home/u/a.png");
  const QUrl folder = QUrl::fromLocalFile("/home/u/图片");
  const QUrl c = QUrl::fromLocalFile("/home/u/c d.gif");
  EXPECT_EQ(DroppedText({a}), Text("/home/u/a.png"));
  EXPECT_EQ(DroppedText({folder}), Text("/home/u/图片"));
  EXPECT_EQ(DroppedText({a, folder, c}), Text("/home/u/a.png\r\n/home/u/图片\r\n/home/u/c d.gif\r\n"));
  EXPECT_EQ(DroppedText({}), Text());
}

TEST(DropRules, OnlyLocalFilesAreTaken) {
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/a.png"), QUrl::fromLocalFile("/tmp/b")});
  EXPECT_EQ(DroppedLocalFiles(files).size(), 2);

  QMimeData text;
  text.setText("/tmp/a.png");
  QMimeData html;
  html.setHtml("<img src=\"file:///tmp/a.png\">");
  QMimeData remote;
  remote.setUrls({QUrl("https://example.org/a.png")});
  QMimeData mixed;
  mixed.setUrls({QUrl::fromLocalFile("/tmp/a.png"), QUrl("https://example.org/b.png")});
  for (const QMimeData* refused : {&text, &html, &remote, &mixed}) {
    EXPECT_TRUE(DroppedLocalFiles(*refused).isEmpty()) << refused->formats().join(",").toStdString();
  }
}

// A drag delivered to a point of the window, as Qt hands it on from the
// control under the pointer.
class DropOnWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    QObject::connect(&window.Dropper(), &DropTarget::filesReceived,
                     [this](const Text& text) { received.push_back(text); });
    window.show();
  }
  // Enters with the data and drops it; returns whether the enter was
  // accepted and the drop's final answer.
  std::pair<bool, bool> DragAndDrop(const QMimeData& data, Qt::DropActions allowed,
                                    Qt::KeyboardModifiers keys, QPoint at = {300, 100}) {
    QDragEnterEvent enter(at, allowed, &data, Qt::NoButton, keys);
    QApplication::sendEvent(&window, &enter);
    const bool entered = enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction;
    QDropEvent drop(QPointF(at), allowed, &data, Qt::NoButton, keys);
    if (entered) QApplication::sendEvent(&window, &drop);
    lastDropAction = drop.dropAction();
    return {entered, entered && drop.isAccepted()};
  }
  MainWindow window;
  std::vector<Text> received;
  Qt::DropAction lastDropAction = Qt::IgnoreAction;
};

TEST_F(DropOnWindow, FilesAreHandedOnAndTheDropIsNeverDone) {
  // The worker's files do not exist; the batch's outcome is not looked at.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/nonexistent/a.txt"), QUrl::fromLocalFile("/nonexistent/b")});
  const auto [entered, done] = DragAndDrop(files, Qt::MoveAction, Qt::NoModifier);
  EXPECT_TRUE(entered);
  EXPECT_FALSE(done);
  EXPECT_EQ(lastDropAction, Qt::IgnoreAction);
  EXPECT_EQ(received, (std::vector<Text>{"/nonexistent/a.txt\r\n/nonexistent/b\r\n"}));
}

TEST_F(DropOnWindow, RefusedDragsRaiseNothing) {
  QMimeData text;
  text.setText("/nonexistent/a.png");
  EXPECT_FALSE(DragAndDrop(text, kAll, Qt::NoModifier).first);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/nonexistent/a.png")});
  EXPECT_FALSE(DragAndDrop(files, kAll, Qt::ControlModifier | Qt::ShiftModifier).first);
  EXPECT_FALSE(DragAndDrop(files, Qt::CopyAction, Qt::ShiftModifier).first);
  EXPECT_TRUE(received.empty());
}

TEST_F(DropOnWindow, RegistersOnOneWindowOnly) {
  QWidget other;
  EXPECT_FALSE(window.Dropper().Register(other));
  EXPECT_FALSE(other.acceptDrops());
}

}  // namespace
}  // namespace velmora::testing
