#pragma once

// What the window tests share: waiting on the GUI thread for the workers,
// finding the message box, and writing small distinct pictures to disk.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QWidget>

#include "shell/dropped_files.h"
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
  const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
  QMouseEvent event(type, QPointF(at), QPointF(target.mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(&target, &event);
}

// DroppedFiles exists for the length of a test, as it does for the program.
class DroppedFilesScope {
 public:
  DroppedFilesScope() { CreateDroppedFiles(); }
  ~DroppedFilesScope() { ReleaseDroppedFiles(); }
};

}  // namespace velmora::testing
