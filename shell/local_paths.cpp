#include "shell/local_paths.h"

#include <QSysInfo>
#include <string>

namespace velmora {

namespace {

bool IsThisMachine(const QString& host) {
  return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
         host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// Encodes the bytes QUrl would otherwise read as UTF-8 (and replace when
// they are not), leaving the rest of the line as it was written.
QByteArray EncodeRawBytes(const QByteArray& line) {
  QByteArray encoded;
  encoded.reserve(line.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7f) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0f];
    }
  }
  return encoded;
}

}  // namespace

std::optional<Text> LocalPathOf(const QUrl& url) {
  if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0 ||
      !IsThisMachine(url.host())) {
    return std::nullopt;
  }
  // The fully encoded path is plain ASCII; QUrl keeps bytes that are not
  // UTF-8 as their %XX there, so decoding it gives the name's own bytes.
  const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (path.isEmpty() || path.front() != '/' || path.contains('\0')) return std::nullopt;
  return Text(std::string_view(path.constData(), static_cast<size_t>(path.size())));
}

QList<QUrl> UriListUrls(const QByteArray& uriList) {
  QList<QUrl> urls;
  for (QByteArray line : uriList.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    urls << QUrl::fromEncoded(EncodeRawBytes(line), QUrl::StrictMode);
  }
  return urls;
}

TextList LocalPathsOf(const QList<QUrl>& urls) {
  TextList paths;
  for (const QUrl& url : urls) {
    std::optional<Text> path = LocalPathOf(url);
    if (!path) return {};
    paths.push_back(std::move(*path));
  }
  return paths;
}

Text AsDroppedText(const TextList& paths) {
  if (paths.size() == 1) return paths.front();
  std::string text;
  for (const Text& path : paths) {
    text += path.str();
    text += "\r\n";
  }
  return Text(std::move(text));
}

}  // namespace velmora
