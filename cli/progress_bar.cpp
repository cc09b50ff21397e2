#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

namespace {

constexpr int kBarWidth = 30;

std::string Mebibytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f",
                static_cast<double>(std::max<std::int64_t>(bytes, 0)) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

bool WantsProgressBar(const UploadProgress& progress) { return progress.total > kProgressBarFrom; }

std::string ProgressBarLine(const UploadProgress& progress) {
  const std::int64_t total = std::max<std::int64_t>(progress.total, 1);
  const std::int64_t sent = std::clamp<std::int64_t>(progress.sent, 0, total);
  const int percent = static_cast<int>(sent * 100 / total);
  const int filled = static_cast<int>(sent * kBarWidth / total);

  std::string line = "\r";
  if (progress.count > 1) {
    line += "[" + std::to_string(progress.index) + "/" + std::to_string(progress.count) + "] ";
  }
  char head[8];
  std::snprintf(head, sizeof head, "%3d%%", percent);
  line += head;
  line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
          std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') + "] ";
  line += Mebibytes(sent) + " / " + Mebibytes(progress.total) + " MiB";
  const auto milliseconds = progress.elapsed.count();
  if (milliseconds > 0) {
    line += "  " + Mebibytes(sent * 1000 / milliseconds) + " MiB/s";
  }
  line += "\x1b[K";
  return line;
}

}  // namespace velmora
