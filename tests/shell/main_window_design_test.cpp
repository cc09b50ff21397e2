// The window as designed: title, size, places, stacking, lists and panes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>

#include "shell/drop_target.h"
#include "shell/main_window.h"
#include "shell/preview_box.h"
#include "shell/report_list.h"
#include "shell/status_bar.h"
#include "shell/window_design.h"
#include "tests/shell/window_test_support.h"

namespace velmora::testing {
namespace {

template <class Control>
Control* Find(const QWidget& window, const char* name) {
  return window.findChild<Control*>(QString::fromUtf8(name), Qt::FindDirectChildrenOnly);
}

TEST(MainWindowDesign, TitleFrameAndFixedClientArea) {
  MainWindow window;
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Velmora  By:Dunwell"));
  EXPECT_EQ(window.size(), QSize(732, 395));
  EXPECT_EQ(window.minimumSize(), QSize(732, 395));
  EXPECT_EQ(window.maximumSize(), QSize(732, 395));
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(window.windowIcon().isNull());
}

// The window decodes its icon itself; it is still the asset as Qt reads it.
TEST(MainWindowDesign, IconIsTheAssetPixelForPixel) {
  MainWindow window;
  const QIcon asset(QString::fromUtf8(design::kIcon));
  ASSERT_EQ(asset.availableSizes(), QList<QSize>{QSize(64, 64)});
  EXPECT_EQ(window.windowIcon().availableSizes(), asset.availableSizes());
  EXPECT_EQ(window.windowIcon().pixmap(QSize(64, 64)).toImage(),
            asset.pixmap(QSize(64, 64)).toImage());
}

// The initial picture is decoded for the box when building; the box shows
// it as it would show the asset decoded by itself.
TEST(MainWindowDesign, InitialPreviewIsTheAssetAsTheBoxShowsIt) {
  MainWindow window;
  const PreviewBox* shown = Find<PreviewBox>(window, design::kPreviewName);
  ASSERT_NE(shown, nullptr);
  QFile asset(QString::fromUtf8(design::kInitialPicture));
  ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
  const QByteArray bytes = asset.readAll();
  PreviewBox decodedNow;
  decodedNow.setGeometry(design::kPreviewPlace);
  decodedNow.SetPicture(ByteSet(bytes.begin(), bytes.end()));
  ASSERT_TRUE(decodedNow.HasPicture());
  EXPECT_TRUE(shown->HasPicture());
  EXPECT_EQ(shown->CurrentFrame(), decodedNow.CurrentFrame());
}

TEST(MainWindowDesign, CentredOnTheScreenByItsOuterSize) {
  MainWindow window;
  window.CentreOnScreen();
  const QRect screen = window.screen()->geometry();
  EXPECT_EQ(window.pos(), QPoint(screen.x() + (screen.width() - 738) / 2,
                                 screen.y() + (screen.height() - 430) / 2));
}

TEST(MainWindowDesign, ControlsCarryTheirNamesPlacesAndSizes) {
  MainWindow window;
  struct Expected {
    const char* name;
    QRect place;
  };
  for (const Expected& control : {Expected{"超级列表框_文件列表框", QRect(8, 8, 232, 387)},
                                  Expected{"超级列表框_外链列表框", QRect(248, 8, 472, 387)},
                                  Expected{"图片框1", QRect(555, 262, 160, 128)},
                                  Expected{"状态条1", QRect(0, 375, 732, 20)}}) {
    SCOPED_TRACE(control.name);
    const QWidget* widget = Find<QWidget>(window, control.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), control.place);
  }
  EXPECT_NE(window.findChild<DropTarget*>(QString::fromUtf8("拖放对象1")), nullptr);
  EXPECT_TRUE(window.acceptDrops());
}

TEST(MainWindowDesign, StatusBarAbovePreviewAbovePreviewedLinkList) {
  MainWindow window;
  auto topAt = [&](QPoint at) {
    QWidget* child = window.childAt(at);
    while (child && child->parentWidget() != &window) child = child->parentWidget();
    return child ? child->objectName() : QString();
  };
  EXPECT_EQ(topAt({600, 385}), QString::fromUtf8("状态条1"));  // preview box under the bar
  EXPECT_EQ(topAt({600, 300}), QString::fromUtf8("图片框1"));  // link list under the box
  EXPECT_EQ(topAt({300, 380}), QString::fromUtf8("状态条1"));  // link list under the bar
  EXPECT_EQ(topAt({300, 100}), QString::fromUtf8("超级列表框_外链列表框"));
  EXPECT_EQ(topAt({100, 100}), QString::fromUtf8("超级列表框_文件列表框"));
}

TEST(MainWindowDesign, ListsAsDesigned) {
  MainWindow window;
  struct Expected {
    ReportList* list;
    const char* title;
    int width0;
    bool grid;
    QColor background;
  };
  for (const Expected& expected :
       {Expected{&window.FileList(), "文件列表", 220, false, QColor(236, 255, 255)},
        Expected{&window.LinkList(), "图片外链（单击复制）", 450, true, QColor(255, 255, 255)}}) {
    ReportList& list = *expected.list;
    SCOPED_TRACE(list.objectName().toStdString());
    ASSERT_EQ(list.columnCount(), 2);
    EXPECT_EQ(list.horizontalHeaderItem(0)->text(), QString::fromUtf8(expected.title));
    EXPECT_TRUE(list.horizontalHeaderItem(1)->text().isEmpty());
    EXPECT_EQ(list.columnWidth(0), expected.width0);
    EXPECT_EQ(list.columnWidth(1), 1);
    EXPECT_EQ(list.showGrid(), expected.grid);
    EXPECT_TRUE(list.horizontalHeader()->isVisible() || !list.horizontalHeader()->isHidden());
    EXPECT_TRUE(list.horizontalHeader()->sectionsMovable());
    EXPECT_TRUE(list.verticalHeader()->isHidden());
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(list.isSortingEnabled());
    EXPECT_EQ(list.palette().color(QPalette::Base), expected.background);
    EXPECT_EQ(list.palette().color(QPalette::Text), QColor(0, 0, 0));
    EXPECT_EQ(list.font().pixelSize(), 14);
    EXPECT_EQ(list.font().weight(), QFont::Normal);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.SelectedRow(), -1);
    EXPECT_EQ(list.focusPolicy(), Qt::StrongFocus);
  }
}

TEST(MainWindowDesign, ListFontResolvesToChineseFaceAtFourteenPixels) {
  MainWindow window;
  const QFontInfo resolved(window.LinkList().font());
  EXPECT_EQ(resolved.pixelSize(), 14);
  EXPECT_TRUE(QFontMetrics(window.LinkList().font()).inFont(QChar(0x56FE)));  // 图
}

TEST(MainWindowDesign, StatusBarStartsWithNoticeAndWaitingPanes) {
  MainWindow window;
  const StatusBar& bar = window.Bar();
  ASSERT_EQ(bar.PaneCount(), 2);
  EXPECT_EQ(bar.Pane(0).text, Text("声明:"
                                   "本软件仅供学习交流使用，请勿上传色情、反动等违法图片，严禁用于"
                                   "商业用途，违反者后果自负！"));
  EXPECT_EQ(bar.Pane(0).width, 600);
  EXPECT_EQ(bar.Pane(1).text, Text("状态：等待上传"));
  EXPECT_EQ(bar.Pane(1).width, 130);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(bar.Pane(k).border, PaneBorder::Sunken);
    EXPECT_EQ(bar.Pane(k).icon, -1);
    EXPECT_TRUE(bar.Pane(k).tip.empty());
  }
  EXPECT_EQ(bar.RightEdges(), (std::vector<int>{600, 730}));
  EXPECT_EQ(bar.focusPolicy(), Qt::NoFocus);
}

TEST(MainWindowDesign, PreviewShowsTheWindowPictureSqueezed) {
  MainWindow window;
  EXPECT_TRUE(window.Preview().HasPicture());
  EXPECT_EQ(window.Preview().CurrentFrame().size(), QSize(160, 128));
  EXPECT_EQ(window.Preview().focusPolicy(), Qt::NoFocus);
}

// The design's one item comes first and stays as designed; the history,
// the link's other formats, another try, the screenshot, the destinations,
// the checked choice to strip metadata and the check item that copies a
// batch's links follow it.
TEST(MainWindowDesign, ListMenuStartsWithTheClearItem) {
  MainWindow window;
  QMenu& menu = window.ListMenu();
  EXPECT_EQ(menu.title(), QString::fromUtf8("菜单"));
  ASSERT_EQ(menu.actions().size(), 12);
  const QAction* clear = menu.actions().front();
  EXPECT_EQ(clear->text(), QString::fromUtf8("清空"));
  EXPECT_TRUE(clear->isEnabled());
  EXPECT_FALSE(clear->isCheckable());
  EXPECT_TRUE(clear->shortcut().isEmpty());
  QStringList rest;
  for (const QAction* action : menu.actions().mid(1)) rest << action->text();
  EXPECT_EQ(rest,
            QStringList({QString::fromUtf8("历史记录"), QString::fromUtf8("复制为 Markdown"),
                         QString::fromUtf8("复制为 HTML"), QString::fromUtf8("复制为 BBCode"),
                         QString::fromUtf8("重新上传"), QString::fromUtf8("截图上传"),
                         QString::fromUtf8("上传目标"), QString::fromUtf8("导入上传配置…"),
                         QString::fromUtf8("从图床删除"), QString::fromUtf8("上传前去除照片信息"),
                         QString::fromUtf8("上传后复制链接")}));
  EXPECT_TRUE(menu.actions().back()->isCheckable());
}

}  // namespace
}  // namespace velmora::testing
