#pragma once

// What the window tests share: waiting on the GUI thread for the workers,
// finding the message box, and writing small distinct pictures to disk.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTableWidgetItem>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shell/dropped_files.h"
#include "shell/main_window.h"
#include "shell/report_list.h"
#include "shell/window_design.h"
#include "text/text.h"

namespace velmora::testing {

// Runs the GUI thread's events until `done` holds. The cap only keeps a
// broken build from hanging the run; nothing is asserted about the time.
inline bool RunEventsUntil(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The open "not a picture" message box, if any.
inline QMessageBox* OpenMessageBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box && box->isVisible()) return box;
  }
  return nullptr;
}

// A small PNG whose bytes differ for every `seed`, so the content-addressed
// host gives each one its own link.
inline QByteArray DistinctPng(int seed) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(qRgb(seed % 256, (seed * 37) % 256, (seed * 91) % 256));
  image.setPixel(0, 0, qRgb(seed / 256 % 256, 1, 2));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const QByteArray& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.constData(), bytes.size());
}

inline Text PathText(const std::filesystem::path& path) { return Text(path.string()); }

// Sends a mouse press or release, as the window system would deliver it.
inline void SendMouse(QWidget& target, QEvent::Type type, Qt::MouseButton button, QPoint at) {
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
  QMouseEvent event(type, QPointF(at), QPointF(target.mapToGlobal(at)), button, held,
                    Qt::NoModifier);
  QApplication::sendEvent(&target, &event);
}

// Whether row `row` of one of the window's lists shows a failed file, as
// its record says; the row must be drawn in the failure colour exactly
// when it does.
inline bool RowFailed(const MainWindow& window, const ReportList& list, int row) {
  const std::vector<UploadRecord>& records = window.Records().all();
  if (row < 0 || static_cast<std::size_t>(row) >= records.size()) {
    ADD_FAILURE() << "no row " << row;
    return false;
  }
  const std::size_t index = &list == &window.LinkList()
                                ? records.size() - 1 - static_cast<std::size_t>(row)
                                : static_cast<std::size_t>(row);
  const bool failed = records[index].failed();
  const QTableWidgetItem* cell = list.item(row, 0);
  const bool drawnFailed = cell != nullptr &&
                           cell->foreground().color() == QColor(design::kFailedRowTextColor) &&
                           cell->data(Qt::ForegroundRole).isValid();
  EXPECT_EQ(drawnFailed, failed) << "row " << row << " of " << list.objectName().toStdString();
  return failed;
}

// Lists a handled file in the window's records, as its worker would.
inline void ListOutcome(MainWindow& window, const UploadOutcome& outcome, const Text& name,
                        const Text& path) {
  window.Records().Add(outcome, name, path);
}
inline void ListUploaded(MainWindow& window, const Text& link, const Text& name, const Text& path) {
  ListOutcome(window, UploadOutcome{link}, name, path);
}

// DroppedFiles exists for the length of a test, as it does for the program.
class DroppedFilesScope {
 public:
  DroppedFilesScope() { CreateDroppedFiles(); }
  ~DroppedFilesScope() { ReleaseDroppedFiles(); }
};

}  // namespace velmora::testing
