#include "shell/preview_box.h"

#include <QPainter>
#include <QTimer>
#include <utility>

#include "shell/window_design.h"

namespace velmora {

struct PreviewBox::State {
  ByteSet bytes;  // what the picture was decoded from, kept as the box's data
  DecodedPicture picture;
  std::size_t frame = 0;
  QTimer animation;
  // Shared with the background fetches, which only read it.
  std::shared_ptr<std::atomic<std::uint64_t>> newestTicket =
      std::make_shared<std::atomic<std::uint64_t>>(0);
};

PreviewBox::PreviewBox(QWidget* parent) : QWidget(parent), state_(std::make_unique<State>()) {
  state_->animation.setSingleShot(true);
  connect(&state_->animation, &QTimer::timeout, this, &PreviewBox::ShowNextFrame);
  // The whole area is painted on every repaint; nothing shows through.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Outdates every fetch still under way for this box, which ends it.
PreviewBox::~PreviewBox() { ++*state_->newestTicket; }

void PreviewBox::SetPicture(const ByteSet& bytes) {
  ShowDecoded(bytes, DecodePicture(bytes, DecodeSize()));
}

void PreviewBox::ShowDecoded(ByteSet bytes, DecodedPicture picture) {
  ++*state_->newestTicket;
  Replace(std::move(bytes), std::move(picture));
}

QSize PreviewBox::DecodeSize() const {
  // Before the box is laid out its size says little, and decoding for a
  // smaller box than it will have would blur it.
  return size().expandedTo(design::kPreviewPlace.size());
}

bool PreviewBox::HasPicture() const { return !state_->picture.empty(); }

std::uint64_t PreviewBox::TakeTicket() { return ++*state_->newestTicket; }

std::shared_ptr<const std::atomic<std::uint64_t>> PreviewBox::NewestTicket() const {
  return state_->newestTicket;
}

void PreviewBox::ShowFetched(std::uint64_t ticket, ByteSet bytes, DecodedPicture picture) {
  if (ticket != state_->newestTicket->load()) return;
  Replace(std::move(bytes), std::move(picture));
}

void PreviewBox::Replace(ByteSet bytes, DecodedPicture picture) {
  state_->animation.stop();
  state_->bytes = std::move(bytes);
  state_->picture = std::move(picture);
  state_->frame = 0;
  if (state_->picture.animated()) state_->animation.start(state_->picture.delaysMs[0]);
  repaint();
  emit pictureApplied();
}

void PreviewBox::ShowNextFrame() {
  const DecodedPicture& picture = state_->picture;
  if (!picture.animated()) return;
  state_->frame = (state_->frame + 1) % picture.frames.size();
  state_->animation.start(picture.delaysMs[state_->frame]);
  update();
}

void PreviewBox::Draw(QPainter& painter, const QRect& area) const {
  // Transparent parts of a picture show the box's background, as does an
  // empty box.
  painter.fillRect(area, palette().color(QPalette::Button));
  if (!HasPicture()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(area, state_->picture.frames[state_->frame]);
}

QImage PreviewBox::CurrentFrame() const {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  QPainter painter(&image);
  Draw(painter, image.rect());
  return image;
}

void PreviewBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Draw(painter, rect());
}

}  // namespace velmora
