#include "shell/progress_text.h"

#include <QString>
#include <QStringList>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "shell/qt_text.h"
#include "shell/translated.h"
#include "shell/window_design.h"

namespace velmora {

namespace {

QString Amount(std::int64_t bytes) {
  if (bytes < 1024) return QString("%1 B").arg(bytes < 0 ? 0 : bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  constexpr std::size_t kLast = std::size(kUnits) - 1;
  long double unit = 1024.0L;
  std::size_t i = 0;
  long long tenths = 0;
  for (;; ++i, unit *= 1024.0L) {
    // Rounding happens on tenths before the unit is chosen, so 1023.96 KB
    // reads as 1.0 MB rather than 1024.0 KB.
    tenths = std::llround(static_cast<long double>(bytes) * 10.0L / unit);
    if (tenths < 10240 || i == kLast) break;
  }
  return QString("%1.%2 %3").arg(tenths / 10).arg(tenths % 10).arg(QLatin1String(kUnits[i]));
}

}  // namespace

Text ByteAmount(std::int64_t bytes) { return FromQString(Amount(bytes)); }

Text ProgressTip(const UploadProgress& progress) {
  QStringList parts;
  if (progress.index >= 1 && progress.count >= 1) {
    parts << Tr(design::kProgressFileCount).arg(progress.index).arg(progress.count);
  }
  const std::int64_t sent = progress.sent < 0 ? 0 : progress.sent;
  if (progress.total > 0) {
    parts << Tr(design::kProgressSentOfTotal).arg(Amount(sent), Amount(progress.total));
  } else {
    parts << Tr(design::kProgressSent).arg(Amount(sent));
  }
  const auto milliseconds = progress.elapsed.count();
  if (milliseconds > 0) {
    const auto perSecond = static_cast<std::int64_t>(static_cast<long double>(sent) * 1000.0L /
                                                     static_cast<long double>(milliseconds));
    parts << Tr(design::kProgressRate).arg(Amount(perSecond));
  }
  return FromQString(parts.join(Tr(design::kProgressSeparator)));
}

}  // namespace velmora
