#include "shell/link_format_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <ostream>
#include <string>

#include "shell/window_design.h"

namespace velmora::testing {
namespace {

struct ItemCase {
  const char* name;
  int item;  // position in the menu after the items already there
  const char* copied;
};
void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.name; }

// A list menu that already holds its clear item, as the window's does.
class LinkFormatItems : public ::testing::TestWithParam<ItemCase> {
 protected:
  LinkFormatItems() {
    menu_.addAction(QString::fromUtf8(design::kClearItemText));
    actions_ = AddLinkFormatItems(menu_, [this] { return selected_; });
  }
  QMenu menu_;
  QList<QAction*> actions_;
  std::optional<LinkAndFile> selected_ =
      LinkAndFile{"https://pics.example/large/abc.png", "/home/u/Pictures/海边 <1>.png"};
};

TEST_P(LinkFormatItems, CopiesTheSelectedLinkInItsFormat) {
  ASSERT_EQ(actions_.size(), 3);
  EXPECT_EQ(menu_.actions().at(GetParam().item + 1), actions_.at(GetParam().item));
  QGuiApplication::clipboard()->setText("before");
  actions_.at(GetParam().item)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(GetParam().copied));
}

TEST_P(LinkFormatItems, WithoutASelectedLinkCopiesNothing) {
  selected_.reset();
  QGuiApplication::clipboard()->setText("kept");
  actions_.at(GetParam().item)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Items, LinkFormatItems,
    ::testing::Values(ItemCase{"Markdown", 0,
                               "![海边 \\<1\\>.png](https://pics.example/large/abc.png)"},
                      ItemCase{"Html", 1,
                               "<img src=\"https://pics.example/large/abc.png\" alt=\"海边 "
                               "&lt;1&gt;.png\">"},
                      ItemCase{"BbCode", 2, "[img]https://pics.example/large/abc.png[/img]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkFormatItemTexts, AreTheDesignsInOrder) {
  QMenu menu;
  const QList<QAction*> actions = AddLinkFormatItems(menu, [] { return std::nullopt; });
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), QString::fromUtf8(design::kCopyMarkdownItemText));
  EXPECT_EQ(actions[1]->text(), QString::fromUtf8(design::kCopyHtmlItemText));
  EXPECT_EQ(actions[2]->text(), QString::fromUtf8(design::kCopyBbCodeItemText));
}

}  // namespace
}  // namespace velmora::testing
