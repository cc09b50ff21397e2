#include "shell/history_window.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "shell/window_design.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/history_lock.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

HistoryEntry Uploaded(std::int64_t time, const char* name, const char* link) {
  return HistoryEntry{time, name, Text("/home/u/Pictures/") + name, 1234, true, link, {}, {}};
}

HistoryEntry Failed(std::int64_t time, const char* name, const char* cause) {
  return HistoryEntry{time, name, Text("/home/u/Pictures/") + name, 99, false, cause, {}, {}};
}

// The window reads on its own thread: these wait (polling the event loop)
// until the list shows the read asked for last.
void Settle(HistoryWindow& window) {
  ASSERT_TRUE(RunEventsUntil([&] { return !window.Busy(); }));
}

void ShowAndSettle(HistoryWindow& window) {
  window.SetFilterDelay(std::chrono::milliseconds(0));
  window.show();
  Settle(window);
}

void Filter(HistoryWindow& window, const QString& text) {
  window.FilterField().setText(text);
  Settle(window);
}

QString CellText(const QTableWidget& table, int row, int column) {
  const QTableWidgetItem* item = table.item(row, column);
  return item != nullptr ? item->text() : QString();
}

QStringList NamesListed(const QTableWidget& table) {
  QStringList names;
  for (int row = 0; row < table.rowCount(); ++row) names << CellText(table, row, 1);
  return names;
}

// A history in a real SQLite file with a few records, in the order they
// were recorded; the window should list them the other way round.
class HistoryWindowTest : public ::testing::Test {
 protected:
  HistoryWindowTest() {
    HistoryOpening opening = HistoryStore::Open(file_);
    store_ = std::move(opening.store);
    EXPECT_NE(store_, nullptr) << opening.error.message;
  }

  void SetUp() override {
    ASSERT_NE(store_, nullptr);
    for (const HistoryEntry& entry :
         {Uploaded(1700000000, "cat.png", "https://pics.example/large/aaa.png"),
          Failed(1700000100, "dog.jpg", "the host refused the upload: 413"),
          Uploaded(1700000200, "Holiday 海边.webp", "https://pics.example/large/bbb.webp"),
          Uploaded(1700000300, "CATALOG.gif", "https://pics.example/large/ccc.gif")}) {
      ASSERT_TRUE(store_->Record(entry).ok());
    }
  }

  // Clicks the middle of a cell, as the user would.
  static void ClickCell(QTableWidget& table, int row, int column) {
    const QPoint at = table.visualRect(table.model()->index(row, column)).center();
    SendMouse(*table.viewport(), QEvent::MouseButtonPress, Qt::LeftButton, at);
    SendMouse(*table.viewport(), QEvent::MouseButtonRelease, Qt::LeftButton, at);
  }

  static QStringList Names(const QTableWidget& table) {
    QStringList names;
    for (int row = 0; row < table.rowCount(); ++row) names << CellText(table, row, 1);
    return names;
  }

  TempDir scratch_;
  fs::path file_ = scratch_.path() / "velmora" / "history.sqlite";
  std::unique_ptr<HistoryStore> store_;
};

TEST_F(HistoryWindowTest, ListsNewestFirstWithTimeNameAndOutcome) {
  HistoryWindow window(file_);
  ShowAndSettle(window);

  EXPECT_EQ(window.windowTitle(), QString::fromUtf8(design::kHistoryWindowTitle));
  EXPECT_FALSE(window.isModal());
  const QTableWidget& table = window.Table();
  ASSERT_EQ(table.columnCount(), 3);
  EXPECT_EQ(table.horizontalHeaderItem(0)->text(), QString::fromUtf8(design::kHistoryTimeTitle));
  EXPECT_EQ(table.horizontalHeaderItem(1)->text(), QString::fromUtf8(design::kHistoryNameTitle));
  EXPECT_EQ(table.horizontalHeaderItem(2)->text(), QString::fromUtf8(design::kHistoryOutcomeTitle));

  EXPECT_EQ(Names(table), QStringList({"CATALOG.gif", "Holiday 海边.webp", "dog.jpg", "cat.png"}));
  EXPECT_EQ(
      CellText(table, 0, 0),
      QDateTime::fromSecsSinceEpoch(1700000300).toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
  EXPECT_EQ(CellText(table, 1, 2), "https://pics.example/large/bbb.webp");
  EXPECT_EQ(CellText(table, 2, 2),
            QString::fromUtf8(design::kHistoryFailedPrefix) + "the host refused the upload: 413");
  EXPECT_EQ(table.item(3, 1)->toolTip(), "/home/u/Pictures/cat.png");
  EXPECT_FALSE(window.ErrorLabel().isVisible());
}

// The filter matches file names and links, in either letter case, and
// clearing it brings every record back.
TEST_F(HistoryWindowTest, FilterRequeriesByNameOrLink) {
  HistoryWindow window(file_);
  ShowAndSettle(window);

  Filter(window, "cat");
  EXPECT_EQ(Names(window.Table()), QStringList({"CATALOG.gif", "cat.png"}));

  Filter(window, "bbb.WEBP");
  EXPECT_EQ(Names(window.Table()), QStringList({"Holiday 海边.webp"}));

  Filter(window, "海边");
  EXPECT_EQ(Names(window.Table()), QStringList({"Holiday 海边.webp"}));

  // A failure's cause is no link, so it is not searched.
  Filter(window, "refused");
  EXPECT_EQ(window.Table().rowCount(), 0);

  Filter(window, "");
  EXPECT_EQ(window.Table().rowCount(), 4);
}

// Records made after the window was built show up the next time it opens.
TEST_F(HistoryWindowTest, ShowingAgainReadsNewRecords) {
  HistoryWindow window(file_);
  ShowAndSettle(window);
  window.hide();
  ASSERT_TRUE(store_->Record(Uploaded(1700000400, "new.bmp", "https://pics.example/large/d")).ok());
  window.show();
  Settle(window);
  ASSERT_EQ(window.Table().rowCount(), 5);
  EXPECT_EQ(CellText(window.Table(), 0, 1), "new.bmp");
}

TEST_F(HistoryWindowTest, ClickOnASuccessCopiesItsLink) {
  HistoryWindow window(file_);
  ShowAndSettle(window);
  QString copied;
  QObject::connect(&window, &HistoryWindow::linkCopied,
                   [&](const QString& link) { copied = link; });

  ClickCell(window.Table(), 1, 0);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://pics.example/large/bbb.webp");
  EXPECT_EQ(copied, "https://pics.example/large/bbb.webp");

  // With a filter the rows move; the click follows the row that is shown.
  Filter(window, "cat.png");
  ClickCell(window.Table(), 0, 2);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://pics.example/large/aaa.png");
}

TEST_F(HistoryWindowTest, ClickOnAFailureCopiesNothing) {
  HistoryWindow window(file_);
  ShowAndSettle(window);
  QGuiApplication::clipboard()->setText("kept");
  bool copied = false;
  QObject::connect(&window, &HistoryWindow::linkCopied, [&] { copied = true; });

  ClickCell(window.Table(), 2, 2);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
  EXPECT_FALSE(copied);
}

TEST_F(HistoryWindowTest, OpensAHistoryFileByItself) {
  store_.reset();
  HistoryWindow window(file_);
  ShowAndSettle(window);
  EXPECT_EQ(window.Table().rowCount(), 4);
  EXPECT_FALSE(window.ErrorLabel().isVisible());
}

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Overwrites everything after the database's first page, where SQLite
// keeps the header and the schema's root, with bytes that are no b-tree.
void DamagePages(const fs::path& file) {
  std::string bytes = Slurp(file);
  ASSERT_GT(bytes.size(), 8192u);
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A history damaged past its header opens, but reading it fails: the
// window says why and lists nothing, and the program goes on.
TEST_F(HistoryWindowTest, DamagedHistoryShowsTheError) {
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(store_->Record(Uploaded(1600000000 + i, "filler.png", "https://p/x")).ok());
  }
  store_.reset();
  DamagePages(file_);

  HistoryWindow window(file_);
  ShowAndSettle(window);
  EXPECT_TRUE(window.ErrorLabel().isVisible());
  EXPECT_TRUE(window.ErrorLabel().text().startsWith(QString::fromUtf8(design::kHistoryErrorPrefix)))
      << window.ErrorLabel().text().toStdString();
  EXPECT_TRUE(window.ErrorLabel().text().contains(QString::fromStdString(file_.string())))
      << window.ErrorLabel().text().toStdString();
  EXPECT_EQ(window.Table().rowCount(), 0);

  // Filtering reads again and meets the same damage, still without a crash.
  Filter(window, "filler");
  EXPECT_TRUE(window.ErrorLabel().isVisible());
  EXPECT_EQ(window.Table().rowCount(), 0);
}

// Where the window is told to look, and pieces of the words it must show.
struct Unusable {
  fs::path file;
  QStringList says;
};

struct UnusableCase {
  const char* name;
  // Spoils a history in `folder`.
  std::function<Unusable(const fs::path& folder)> spoil;
};
void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

class UnusableHistory : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableHistory, WindowSaysWhyAndListsNothing) {
  TempDir scratch;
  const Unusable history = GetParam().spoil(scratch.path());

  HistoryWindow window(history.file);
  ShowAndSettle(window);
  EXPECT_TRUE(window.ErrorLabel().isVisible());
  for (const QString& piece : history.says) {
    EXPECT_TRUE(window.ErrorLabel().text().contains(piece))
        << window.ErrorLabel().text().toStdString() << " lacks " << piece.toStdString();
  }
  EXPECT_EQ(window.Table().rowCount(), 0);
  Filter(window, "x");
  EXPECT_TRUE(window.ErrorLabel().isVisible());
  EXPECT_EQ(window.Table().rowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableHistory,
    ::testing::Values(
        UnusableCase{"NotADatabase",
                     [](const fs::path& folder) {
                       const fs::path file = folder / "history.sqlite";
                       std::ofstream(file) << "my notes, not a history\n";
                       return Unusable{file,
                                       {QString::fromUtf8(design::kHistoryErrorPrefix),
                                        QString::fromStdString(file.string()), "not a database"}};
                     }},
        UnusableCase{"AFolder",
                     [](const fs::path& folder) {
                       const fs::path file = folder / "history.sqlite";
                       fs::create_directories(file);
                       return Unusable{file,
                                       {QString::fromUtf8(design::kHistoryErrorPrefix),
                                        QString::fromStdString(file.string())}};
                     }},
        UnusableCase{"NoPlace",
                     [](const fs::path&) {
                       return Unusable{fs::path(), {QString::fromUtf8(design::kHistoryNoPlace)}};
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// Asked again after an error (shown again, or chosen from the menu), the
// window opens the history afresh: a history mended meanwhile is listed.
TEST_F(HistoryWindowTest, AskedAgainAfterAnErrorItOpensTheHistoryAfresh) {
  store_.reset();
  const fs::path kept = scratch_.path() / "kept.sqlite";
  fs::rename(file_, kept);
  std::ofstream(file_) << "my notes, not a history\n";
  HistoryWindow window(file_);
  ShowAndSettle(window);
  EXPECT_TRUE(window.ErrorLabel().isVisible());
  EXPECT_EQ(window.Table().rowCount(), 0);

  fs::rename(kept, file_);
  window.Refresh();
  Settle(window);
  EXPECT_FALSE(window.ErrorLabel().isVisible()) << window.ErrorLabel().text().toStdString();
  EXPECT_EQ(window.Table().rowCount(), 4);
}

// Another program holding the history locked for writing does not keep
// the window from listing or filtering it.
TEST_F(HistoryWindowTest, ListsWhileAnotherProgramHoldsTheWriteLock) {
  HistoryLock lock(file_, "BEGIN EXCLUSIVE");
  ASSERT_TRUE(lock.held()) << lock.problem();
  HistoryWindow window(file_);
  ShowAndSettle(window);
  EXPECT_FALSE(window.ErrorLabel().isVisible()) << window.ErrorLabel().text().toStdString();
  EXPECT_EQ(window.Table().rowCount(), 4);
  Filter(window, "cat");
  EXPECT_EQ(Names(window.Table()), QStringList({"CATALOG.gif", "cat.png"}));
}

// 200,000 records: typing a word searches once, when the typing pauses,
// for the whole word; while a search runs (held here on the reading
// thread) the window goes on taking events and keys; the list ends up
// showing the filter as it stands, never an overtaken one.
TEST(HistoryWindowLongHistory, TypingStaysResponsiveAndSearchesOncePerPause) {
  TempDir scratch;
  const fs::path file = scratch.path() / "history.sqlite";
  constexpr int kRecords = 200000;
  {
    HistoryOpening opening = HistoryStore::Open(file);
    ASSERT_NE(opening.store, nullptr) << opening.error.message;
    std::vector<HistoryEntry> chunk;
    for (int i = 0; i < kRecords; ++i) {
      const std::string name = "photo-" + std::to_string(i) + ".png";
      chunk.push_back(HistoryEntry{1600000000 + i,
                                   Text(name),
                                   Text("/home/u/" + name),
                                   i,
                                   i % 10 != 0,
                                   Text("https://p/large/" + std::to_string(i)),
                                   {},
                                   {}});
      if (chunk.size() == 20000) {
        ASSERT_TRUE(opening.store->RecordAll(chunk).ok());
        chunk.clear();
      }
    }
  }
  std::atomic<bool> held = false;
  std::atomic<bool> go = false;
  HistoryWindow window(file);
  window.SetFilterDelay(std::chrono::milliseconds(20));
  window.show();
  Settle(window);
  ASSERT_EQ(window.Table().rowCount(), kHistoryWindowRows);
  EXPECT_EQ(CellText(window.Table(), 0, 1), "photo-199999.png");

  // Keys typed faster than the delay: one search, for the whole word.
  const int before = window.Query()->Asked();
  for (const QChar key : QString("photo-19999")) window.FilterField().insert(key);
  EXPECT_TRUE(window.Busy());
  Settle(window);
  EXPECT_EQ(window.Query()->Asked(), before + 1);
  QStringList expected;
  for (int i = 199999; i >= 199990; --i) expected << QString("photo-%1.png").arg(i);
  expected << "photo-19999.png";
  EXPECT_EQ(NamesListed(window.Table()), expected);

  // A search held on the reading thread: the window still runs its events
  // and takes keys, and says it is busy.
  window.Query()->SetBeforeEachForTests([&] {
    held = true;
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  window.FilterField().setText("photo-1");
  ASSERT_TRUE(RunEventsUntil([&] { return held.load(); }));
  bool timerRan = false;
  QTimer::singleShot(0, [&] { timerRan = true; });
  ASSERT_TRUE(RunEventsUntil([&] { return timerRan; }));
  window.FilterField().insert("9");
  EXPECT_EQ(window.FilterField().text(), "photo-19");
  EXPECT_TRUE(window.Busy());
  int listings = 0;
  QObject::connect(&window, &HistoryWindow::listed, [&] { ++listings; });
  go = true;
  Settle(window);
  window.Query()->SetBeforeEachForTests({});
  EXPECT_EQ(listings, 1);
  ASSERT_EQ(window.Table().rowCount(), kHistoryWindowRows);
  EXPECT_EQ(CellText(window.Table(), 0, 1), "photo-199999.png");
  for (const HistoryEntry& entry : window.Listed()) {
    EXPECT_NE(entry.name.view().find("photo-19"), std::string_view::npos) << entry.name.str();
  }
}

}  // namespace
}  // namespace velmora::testing
