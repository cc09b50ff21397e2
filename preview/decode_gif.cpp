// GIF through giflib. The records are walked one by one instead of slurping
// the file: each frame's declared size is checked before anything is
// allocated for it, so a hostile frame size in a tiny file costs nothing.
// giflib hands over each frame's LZW codes, which are decoded here by
// copying earlier output rather than by giflib's walk down prefix chains,
// a pixel at a time.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/pixel_budget.h"
#include "preview/format_decoders.h"
#include "preview/gif_lzw.h"
#include "preview/shrink_for_box.h"
#include "text/c_handle.h"

namespace velmora {

namespace {

struct MemorySource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* source = static_cast<MemorySource*>(gif->UserData);
  if (wanted <= 0) return 0;
  const std::size_t count =
      std::min(static_cast<std::size_t>(wanted), source->size - source->position);
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
  return static_cast<int>(count);
}

void CloseGif(GifFileType* gif) {
  int error = 0;
  DGifCloseFile(gif, &error);
}
using GifHandle = CHandle<GifFileType, CloseGif>;

// Browsers play "as fast as possible" frames at 10 per second; so do we.
int FrameDelayMs(int hundredths) { return hundredths < 2 ? 100 : hundredths * 10; }

// Bounds on what one animation may keep: each frame costs a shrink of the
// whole canvas, and a box-sized frame 80 KB, so a few hundred frames are
// plenty for a 160 x 128 preview.
constexpr std::size_t kMaxFrames = 2048;
constexpr std::uint64_t kMaxKeptBytes = 64ull * 1024 * 1024;
// And on the work: every frame is composed and shrunk at the canvas's size,
// so a huge canvas with thousands of tiny frames would keep a core busy for
// minutes. A billion canvas pixels is a few seconds at most.
constexpr std::uint64_t kMaxComposedPixels = 1ull << 30;

struct FrameControl {
  int disposal = DISPOSAL_UNSPECIFIED;
  int delayHundredths = 0;
  int transparent = NO_TRANSPARENT_COLOR;
};

class GifComposer {
 public:
  GifComposer(int width, int height, QSize boxSize)
      // GIF pixels are either opaque or fully transparent, for which the
      // premultiplied form is the same bytes; it is the form Qt scales and
      // draws without converting.
      : canvas_(width, height, QImage::Format_ARGB32_Premultiplied), boxSize_(boxSize) {
    canvas_.fill(Qt::transparent);
  }

  bool valid() const { return !canvas_.isNull(); }

  // Reads one image record's rows onto the canvas and keeps the frame.
  bool ReadFrame(GifFileType* gif, const FrameControl& control) {
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) return false;
    if (!PixelsFitBudget(static_cast<std::uint64_t>(desc.Width),
                         static_cast<std::uint64_t>(desc.Height)))
      return false;
    const std::array<QRgb, 256> colours =
        ColourTable(desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap);

    DisposePrevious();
    if (control.disposal == DISPOSE_PREVIOUS) saved_ = canvas_.copy();

    const auto width = static_cast<std::size_t>(desc.Width);
    if (!ReadIndices(gif, width * static_cast<std::size_t>(desc.Height))) return false;
    const std::uint8_t* line = indices_.data();
    for (int pass = 0; pass < (desc.Interlace ? 4 : 1); ++pass) {
      static constexpr int kStart[] = {0, 4, 2, 1};
      static constexpr int kStep[] = {8, 8, 4, 2};
      const int start = desc.Interlace ? kStart[pass] : 0;
      const int step = desc.Interlace ? kStep[pass] : 1;
      for (int y = start; y < desc.Height; y += step, line += width)
        PaintRow(line, width, desc.Left, desc.Top + y, colours, control.transparent);
    }

    previousDisposal_ = control.disposal;
    previousRect_ = QRect(desc.Left, desc.Top, desc.Width, desc.Height);
    frames_.push_back(ShrinkForBox(canvas_, boxSize_));
    delays_.push_back(FrameDelayMs(control.delayHundredths));
    keptBytes_ += static_cast<std::uint64_t>(frames_.back().sizeInBytes());
    return true;
  }

  bool Full() const {
    const auto canvasPixels = static_cast<std::uint64_t>(canvas_.width()) * canvas_.height();
    return frames_.size() >= kMaxFrames || keptBytes_ >= kMaxKeptBytes ||
           frames_.size() * canvasPixels >= kMaxComposedPixels;
  }
  bool HasFrames() const { return !frames_.empty(); }

  DecodedPicture Take() {
    DecodedPicture picture;
    picture.frames = std::move(frames_);
    picture.delaysMs = std::move(delays_);
    return picture;
  }

 private:
  void DisposePrevious() {
    if (previousDisposal_ == DISPOSE_BACKGROUND) {
      // Browsers clear to transparent rather than to the background colour.
      const QRect area = previousRect_.intersected(canvas_.rect());
      for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(canvas_.scanLine(y));
        std::fill(row + area.left(), row + area.left() + area.width(), 0u);
      }
    } else if (previousDisposal_ == DISPOSE_PREVIOUS && !saved_.isNull()) {
      canvas_ = saved_;
    }
    previousDisposal_ = DISPOSAL_UNSPECIFIED;
  }

  // Every index maps to a colour up front: those past the palette to black,
  // as browsers show them, so the row loop needs no checks.
  static std::array<QRgb, 256> ColourTable(const ColorMapObject* colors) {
    std::array<QRgb, 256> table;
    table.fill(qRgb(0, 0, 0));
    const int count = colors != nullptr ? std::min(colors->ColorCount, 256) : 0;
    for (int i = 0; i < count; ++i)
      table[i] = qRgb(colors->Colors[i].Red, colors->Colors[i].Green, colors->Colors[i].Blue);
    return table;
  }

  // The frame's palette indices, row after row in stored order; its codes
  // are gathered in codes_ first. Both are kept for the next frame.
  bool ReadIndices(GifFileType* gif, std::size_t count) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
    codes_.clear();
    while (block != nullptr) {
      codes_.insert(codes_.end(), block + 1, block + 1 + block[0]);
      if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
    }
    indices_.resize(count);
    return DecodeGifLzw(codes_, codeSize, indices_);
  }

  void PaintRow(const std::uint8_t* line, std::size_t width, int left, int y,
                const std::array<QRgb, 256>& table, int transparent) {
    if (y < 0 || y >= canvas_.height() || left >= canvas_.width()) return;
    auto* row = reinterpret_cast<QRgb*>(canvas_.scanLine(y)) + left;
    const std::size_t count = std::min(width, static_cast<std::size_t>(canvas_.width() - left));
    for (std::size_t i = 0; i < count; ++i) {
      const int index = line[i];
      if (index != transparent) row[i] = table[index];
    }
  }

  QImage canvas_;
  QImage saved_;
  QSize boxSize_;
  int previousDisposal_ = DISPOSAL_UNSPECIFIED;
  QRect previousRect_;
  std::vector<std::uint8_t> codes_;
  std::vector<std::uint8_t> indices_;
  std::vector<QImage> frames_;
  std::vector<int> delays_;
  std::uint64_t keptBytes_ = 0;
};

// Reads an extension record; a graphic control block updates `control`.
bool ReadExtension(GifFileType* gif, FrameControl& control) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    GraphicsControlBlock gcb{};
    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
      control.disposal = gcb.DisposalMode;
      control.delayHundredths = gcb.DelayTime;
      control.transparent = gcb.TransparentColor;
    }
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

}  // namespace

DecodedPicture DecodeGif(std::span<const std::uint8_t> bytes, QSize boxSize) {
  MemorySource source{bytes.data(), bytes.size(), 0};
  int error = 0;
  GifHandle gif(DGifOpen(&source, ReadFromMemory, &error));
  if (!gif) return {};
  if (!PixelsFitBudget(static_cast<std::uint64_t>(std::max(gif->SWidth, 0)),
                       static_cast<std::uint64_t>(std::max(gif->SHeight, 0))))
    return {};

  GifComposer composer(gif->SWidth, gif->SHeight, boxSize);
  if (!composer.valid()) return {};
  FrameControl control;
  // A file that breaks after its first complete frame still shows what came
  // before the break, as browsers do; one that breaks earlier shows nothing.
  while (!composer.Full()) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(gif.get(), control)) break;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) != GIF_OK) break;
      if (!composer.ReadFrame(gif.get(), control)) break;
      control = FrameControl{};
    } else {
      break;
    }
  }
  if (!composer.HasFrames()) return {};
  return composer.Take();
}

}  // namespace velmora
