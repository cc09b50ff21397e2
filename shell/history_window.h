#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>
#include <vector>

#include "upload/history_store.h"

class QLabel;
class QLineEdit;
class QTableWidget;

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
class HistoryWindow final : public QWidget {
  Q_OBJECT
 public:
  // Reads `store`, which must outlive the window (the program's own store,
  // shared with the uploads that record into it).
  explicit HistoryWindow(HistoryStore& store, QWidget* parent = nullptr);
  // Opens the history at `file` for itself; an empty path means there is no
  // place for a history (DefaultHistoryFile gave none).
  explicit HistoryWindow(const std::filesystem::path& file, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  // Reads the records again with the filter as it stands. Runs on its own
  // whenever the window is shown and whenever the filter changes.
  void Refresh();

  // The handler of a click on a record: copies its link when it succeeded.
  void OnHistoryRowClicked(int row);

  QTableWidget& Table() const { return *table_; }
  QLineEdit& FilterField() const { return *filter_; }
  // Says why the history could not be read; hidden while it can.
  QLabel& ErrorLabel() const { return *error_; }
  // The records as listed, row for row.
  const std::vector<HistoryEntry>& Listed() const { return listed_; }

 signals:
  // A click put `link` on the clipboard.
  void linkCopied(const QString& link);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  explicit HistoryWindow(QWidget* parent);
  void ShowError(const QString& message);
  void List(std::vector<HistoryEntry> entries);

  std::unique_ptr<HistoryStore> ownStore_;
  HistoryStore* store_ = nullptr;
  QString openError_;  // why there is no store, when there is none
  QLineEdit* filter_ = nullptr;
  QLabel* error_ = nullptr;
  QTableWidget* table_ = nullptr;
  std::vector<HistoryEntry> listed_;
};

}  // namespace velmora
