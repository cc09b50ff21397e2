// Adding and removing panes, and how the bar lays them out.
#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include "shell/status_bar.h"

namespace velmora::testing {
namespace {

struct Add {
  std::optional<int> width;
  std::optional<int> border;
  std::optional<int> icon;
  int expectedIndex;
};
struct Remove {
  int index;
};
using Step = std::variant<Add, Remove>;

struct PaneCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<int> widths;
  std::vector<PaneBorder> borders;
  std::vector<int> icons;
  std::vector<int> edges;
};

// Names the case instead of dumping its bytes into the test's name.
void PrintTo(const PaneCase& c, std::ostream* out) { *out << c.name; }

class PaneOperations : public ::testing::TestWithParam<PaneCase> {};

TEST_P(PaneOperations, GiveTheseRecordsAndEdges) {
  const PaneCase& c = GetParam();
  StatusBar bar;
  bar.resize(732, 20);
  for (const Step& step : c.steps) {
    if (const Add* add = std::get_if<Add>(&step)) {
      EXPECT_EQ(bar.AddPane("x", add->width, {}, add->icon, add->border), add->expectedIndex);
    } else {
      bar.RemovePane(std::get<Remove>(step).index);
    }
  }
  ASSERT_EQ(bar.PaneCount(), static_cast<int>(c.widths.size()));
  for (int k = 0; k < bar.PaneCount(); ++k) {
    EXPECT_EQ(bar.Pane(k).width, c.widths[static_cast<size_t>(k)]) << "pane " << k;
    EXPECT_EQ(bar.Pane(k).border, c.borders[static_cast<size_t>(k)]) << "pane " << k;
    EXPECT_EQ(bar.Pane(k).icon, c.icons[static_cast<size_t>(k)]) << "pane " << k;
  }
  EXPECT_EQ(bar.RightEdges(), c.edges);
  EXPECT_EQ(bar.SimpleMode(), c.widths.empty());
}

using B = PaneBorder;
INSTANTIATE_TEST_SUITE_P(
    StatusBar, PaneOperations,
    ::testing::Values(
        PaneCase{"defaults", {Add{{}, {}, {}, 0}}, {50}, {B::Sunken}, {-1}, {50}},
        PaneCase{"noticeThenStatus", {Add{600, {}, {}, 0}, Add{130, {}, {}, 1}},
                 {600, 130}, {B::Sunken, B::Sunken}, {-1, -1}, {600, 730}},
        PaneCase{"widthBelowMinusOneStretches", {Add{-7, {}, {}, 0}}, {-1}, {B::Sunken}, {-1}, {-1}},
        PaneCase{"panesAfterAStretchingOneGetZero",
                 {Add{100, {}, {}, 0}, Add{-1, {}, {}, 1}, Add{40, {}, {}, 2}},
                 {100, -1, 40}, {B::Sunken, B::Sunken, B::Sunken}, {-1, -1, -1}, {100, -1, 0}},
        PaneCase{"borders",
                 {Add{10, 1, {}, 0}, Add{10, 2, {}, 1}, Add{10, 0, {}, 2}, Add{10, 3, {}, 3}},
                 {10, 10, 10, 10}, {B::None, B::Raised, B::Sunken, B::Sunken}, {-1, -1, -1, -1},
                 {10, 20, 30, 40}},
        PaneCase{"iconsBelowMinusOneBecomeNone", {Add{10, {}, -5, 0}, Add{10, {}, 3, 1}},
                 {10, 10}, {B::Sunken, B::Sunken}, {-1, 3}, {10, 20}},
        PaneCase{"removeMiddleMovesLaterDown",
                 {Add{600, {}, {}, 0}, Add{130, {}, {}, 1}, Add{20, {}, {}, 2}, Remove{1}},
                 {600, 20}, {B::Sunken, B::Sunken}, {-1, -1}, {600, 620}},
        PaneCase{"removeOutOfRangeDoesNothing",
                 {Add{600, {}, {}, 0}, Remove{1}, Remove{-1}, Remove{5}, Add{130, {}, {}, 1}},
                 {600, 130}, {B::Sunken, B::Sunken}, {-1, -1}, {600, 730}},
        PaneCase{"removeLastLeavesSimpleMode", {Add{600, {}, {}, 0}, Remove{0}}, {}, {}, {}, {}},
        PaneCase{"statusReplacedKeepsTwoPanes",
                 {Add{600, {}, {}, 0}, Add{130, {}, {}, 1}, Remove{1}, Add{130, {}, {}, 1},
                  Remove{1}, Add{130, {}, {}, 1}},
                 {600, 130}, {B::Sunken, B::Sunken}, {-1, -1}, {600, 730}}),
    [](const ::testing::TestParamInfo<PaneCase>& info) { return std::string(info.param.name); });

TEST(StatusBar, PanesKeepTheirTextsAndTips) {
  StatusBar bar;
  bar.AddPane("left", 100, "the left tip");
  bar.AddPane("right", 100);
  EXPECT_EQ(bar.Pane(0).text, Text("left"));
  EXPECT_EQ(bar.Pane(0).tip, Text("the left tip"));
  EXPECT_EQ(bar.Pane(1).text, Text("right"));
  EXPECT_TRUE(bar.Pane(1).tip.empty());
}

TEST(StatusBar, TipsShowAsTooltipsOverTheirPanes) {
  StatusBar bar;
  bar.resize(732, 20);
  bar.AddPane("left", 100, "the left tip");
  bar.AddPane("right", 100, "the right tip");
  bar.show();
  QHelpEvent overLeft(QEvent::ToolTip, QPoint(50, 10), bar.mapToGlobal(QPoint(50, 10)));
  QApplication::sendEvent(&bar, &overLeft);
  EXPECT_EQ(QToolTip::text(), QString("the left tip"));
  QHelpEvent overRight(QEvent::ToolTip, QPoint(150, 10), bar.mapToGlobal(QPoint(150, 10)));
  QApplication::sendEvent(&bar, &overRight);
  EXPECT_EQ(QToolTip::text(), QString("the right tip"));
}

TEST(StatusBar, PaneAreasFollowTheEdges) {
  StatusBar bar;
  bar.resize(732, 20);
  bar.AddPane("a", 600);
  bar.AddPane("b", -1);
  bar.AddPane("c", 30);
  EXPECT_EQ(bar.PaneRect(0), QRect(0, 0, 600, 20));
  EXPECT_EQ(bar.PaneRect(1), QRect(600, 0, 132, 20));
  EXPECT_TRUE(bar.PaneRect(2).isEmpty());
}

TEST(StatusBar, DocksToTheBottomOfItsParentAtFullWidth) {
  QWidget window;
  window.resize(732, 395);
  StatusBar bar(&window);
  window.show();
  EXPECT_EQ(bar.geometry(), QRect(0, 375, 732, 20));
  window.resize(500, 300);
  QApplication::sendPostedEvents();
  EXPECT_EQ(bar.geometry(), QRect(0, 280, 500, 20));
}

}  // namespace
}  // namespace velmora::testing
