#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <QImage>
#include <QWidget>

#include "preview/decode_picture.h"
#include "text/text.h"

class QPainter;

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
  // The same with `picture` decoded from `bytes` beforehand, for this box.
  void ShowDecoded(ByteSet bytes, DecodedPicture picture);
  // Whether a picture is shown (false: only the background).
  bool HasPicture() const;
  // The picture as drawn now, at the box's size (for tests and grabs).
  QImage CurrentFrame() const;

  // Pictures that arrive later from a background fetch: each request takes a
  // ticket first, and only the newest ticket's picture is ever shown, so a
  // slow fetch can never overwrite a later click. SetPicture also outdates
  // every ticket taken before it.
  std::uint64_t TakeTicket();
  // The size pictures are decoded for: the box's, at least 160 x 128.
  QSize DecodeSize() const;
  // The newest ticket, readable from any thread while the box lives and
  // after: a fetch that is already outdated need not even start.
  std::shared_ptr<const std::atomic<std::uint64_t>> NewestTicket() const;
  // Shows `picture` (decoded from `bytes`) if `ticket` is still the newest;
  // otherwise drops it. GUI thread only.
  void ShowFetched(std::uint64_t ticket, ByteSet bytes, DecodedPicture picture);

 signals:
  // A picture (or the empty box) has replaced the previous one.
  void pictureApplied();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Replace(ByteSet bytes, DecodedPicture picture);
  void Draw(QPainter& painter, const QRect& area) const;
  void ShowNextFrame();

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora
