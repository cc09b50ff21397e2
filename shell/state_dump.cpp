#include "shell/state_dump.h"

#include <QFile>
#include <QString>
#include <cstdio>

#include "shell/main_window.h"
#include "shell/report_list.h"
#include "shell/status_bar.h"
#include "shell/window_design.h"

namespace velmora {

void WriteWindowState(const MainWindow& window, const QString& path) {
  std::string out;
  const StatusBar& bar = window.Bar();
  if (bar.PaneCount() > design::kStatusPaneIndex) {
    out += "status\t" + bar.Pane(design::kStatusPaneIndex).text.str() + "\n";
    const Text& tip = bar.Pane(design::kStatusPaneIndex).tip;
    if (!tip.empty()) out += "status-tip\t" + tip.str() + "\n";
  }
  if (bar.PaneCount() > 0 && !bar.Pane(0).tip.empty()) {
    out += "notice-tip\t" + bar.Pane(0).tip.str() + "\n";
  }
  // The files as the records keep them, byte for byte, in the file list's
  // order; the links as the link list shows them.
  for (const UploadRecord& record : window.Records().all()) {
    out += "file\t" + record.name.str() + "\t" + record.path.str() + "\n";
  }
  const ReportList& links = window.LinkList();
  for (int row = 0; row < links.rowCount(); ++row)
    out += "link\t" + links.RowText(row).str() + "\n";
  // Written aside and renamed over the old file, so a reader never sees
  // half of it.
  const QString part = path + QStringLiteral(".part");
  QFile file(part);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  file.write(out.data(), static_cast<qint64>(out.size()));
  file.close();
  std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData());
}

}  // namespace velmora
