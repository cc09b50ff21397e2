#pragma once

#include <QWidget>

#include "text/text.h"

namespace velmora {

// The picture box: shows one picture given as bytes, stretched to the whole
// box (aspect not kept); animated GIFs play. Bytes that are no picture it
// can decode leave it empty, showing only its background.
class PreviewBox : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewBox(QWidget* parent = nullptr);
  ~PreviewBox() override;

  // Replaces the picture with the one decoded from `bytes` and redraws at once.
  void SetPicture(const ByteSet& bytes);
  // Whether a picture is shown (false: only the background).
  bool HasPicture() const;
  // The picture as drawn now, at the box's size (for tests and grabs).
  QImage CurrentFrame() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct State;
  State* state_;
};

}  // namespace velmora
