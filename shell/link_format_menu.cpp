#include "shell/link_format_menu.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "shell/qt_text.h"
#include "shell/translated.h"
#include "shell/window_design.h"

namespace velmora {

void CopyLinkAs(LinkFormat format, const LinkAndFile& selected) {
  QGuiApplication::clipboard()->setText(
      ToQString(FormatLink(format, selected.link, selected.file)));
}

QList<QAction*> AddLinkFormatItems(QMenu& menu,
                                   std::function<std::optional<LinkAndFile>()> selected) {
  struct Item {
    const char* text;
    LinkFormat format;
  };
  static constexpr Item kItems[] = {{design::kCopyMarkdownItemText, LinkFormat::Markdown},
                                    {design::kCopyHtmlItemText, LinkFormat::Html},
                                    {design::kCopyBbCodeItemText, LinkFormat::BbCode}};
  QList<QAction*> actions;
  for (const Item& item : kItems) {
    QAction* action = menu.addAction(Tr(item.text));
    action->setData(static_cast<int>(item.format));
    QObject::connect(action, &QAction::triggered, &menu, [selected, format = item.format] {
      if (!selected) return;
      if (const std::optional<LinkAndFile> link = selected()) CopyLinkAs(format, *link);
    });
    actions << action;
  }
  return actions;
}

}  // namespace velmora
