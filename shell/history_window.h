#pragma once

#include <QWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "shell/history_window_query.h"
#include "upload/history_store.h"

class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;

namespace velmora {

// How many records the window lists at most, newest first; the filter
// reaches older ones.
inline constexpr int kHistoryWindowRows = 1000;

// The history window: a non-modal window listing past uploads newest first
// (time, file name, link or why the upload failed) under a filter field
// that keeps the records whose file name or link holds its text. A click
// on a successful record copies its link to the clipboard. When the
// history cannot be read the window says why above the empty list; it
// never ends the program.
//
// The history is read through a read-only connection of the window's own
// (it never waits for a program that writes, and works where the history
// cannot be written), on a thread of its own: the filter is put to it a
// moment after the typing stops, and however long a history takes to
// search, the window stays responsive meanwhile.
class HistoryWindow final : public QWidget {
  Q_OBJECT
 public:
  // How long the filter waits after the last change before it searches.
  static constexpr std::chrono::milliseconds kFilterDelay{200};

  // Reads the history at `file`; an empty path means there is no place for
  // a history (DefaultHistoryFile gave none).
  explicit HistoryWindow(const std::filesystem::path& file, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  // Reads the records again with the filter as it stands, opening the
  // history afresh (so that an error can mend). Runs on its own whenever
  // the window is shown; the filter's changes read again after the delay.
  void Refresh();

  // The handler of a click on a record: copies its link when it succeeded.
  void OnHistoryRowClicked(int row);

  QTableWidget& Table() const { return *table_; }
  QLineEdit& FilterField() const { return *filter_; }
  // Says why the history could not be read; hidden while it can.
  QLabel& ErrorLabel() const { return *error_; }
  // The records as listed, row for row.
  const std::vector<HistoryEntry>& Listed() const { return listed_; }

  // Whether a read is waiting or under way: the list does not yet show the
  // filter as it stands.
  bool Busy() const { return asked_ != answered_; }
  // Tests set how long the filter waits, and look at the reading thread.
  void SetFilterDelay(std::chrono::milliseconds delay);
  HistoryWindowQuery* Query() const { return query_.get(); }

 signals:
  // A click put `link` on the clipboard.
  void linkCopied(const QString& link);
  // The list now shows the answer to the latest read.
  void listed();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Ask(bool reopen);
  void Answered(int number, HistoryRows rows);
  void ShowError(const QString& message);
  void List(std::vector<HistoryEntry> entries);

  QLineEdit* filter_ = nullptr;
  QLabel* error_ = nullptr;
  QTableWidget* table_ = nullptr;
  QTimer* filterDelay_ = nullptr;
  std::vector<HistoryEntry> listed_;
  int asked_ = 0;     // the number of the latest read asked for
  int answered_ = 0;  // the number of the read the list shows
  // Last: its thread ends before the widgets it answers go.
  std::unique_ptr<HistoryWindowQuery> query_;
};

}  // namespace velmora
