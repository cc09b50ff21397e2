// Preview fetches that a later click has outdated are ended at once and run
// on threads of their own: two clicks on links of a host that never
// answers cannot hold up the picture of the click after them.
#include <gtest/gtest.h>

#include <QTableWidget>
#include <QThreadPool>
#include <string>

#include "shell/link_click.h"
#include "shell/preview_box.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/scripted_server.h"

namespace velmora::testing {
namespace {

TEST(PreviewFetch, OutdatedFetchesAreEndedAndTheLastClickIsShown) {
  ScriptedServer silent(Silent());
  const QByteArray png = DistinctPng(7);
  ScriptedServer good({"HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                       std::to_string(png.size()) + "\r\n\r\n" + png.toStdString()});
  QTableWidget list(3, 1);
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
  list.setSelectionMode(QAbstractItemView::SingleSelection);
  const QString silentLink = QString::fromStdString("http://" + silent.origin() + "/large/");
  list.setItem(0, 0, new QTableWidgetItem(silentLink + "a.png"));
  list.setItem(1, 0, new QTableWidgetItem(silentLink + "b.png"));
  list.setItem(2, 0, new QTableWidgetItem(QString::fromStdString("http://" + good.origin() + "/large/c.png")));
  PreviewBox box;
  box.resize(160, 128);
  int applied = 0;
  QObject::connect(&box, &PreviewBox::pictureApplied, [&] { ++applied; });
  box.SetPicture({});
  applied = 0;

  for (int row : {0, 1}) {
    list.selectRow(row);
    OnLinkListClicked(list, box);
    ASSERT_TRUE(RunEventsUntil(
        [&] { return silent.requests().size() == static_cast<std::size_t>(row + 1); }));
  }
  list.selectRow(2);
  OnLinkListClicked(list, box);

  // The bounds only end a hang; the silent host would hold each fetch for
  // a minute if nothing ended it.
  ASSERT_TRUE(RunEventsUntil([&] { return applied == 1; }));
  EXPECT_TRUE(box.HasPicture());
  EXPECT_TRUE(RunEventsUntil([&] { return silent.closedByClient() == 2u; }));
  PreviewFetchPool().waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
}

}  // namespace
}  // namespace velmora::testing
