#include "http/header_block.h"

#include "text/text_ops.h"

namespace velmora {

void HeaderBlockCollector::addLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  if (line.starts_with("HTTP/")) {
    forget();
  } else if (closed_) {
    return;
  }
  if (line.empty()) {
    closed_ = !lines_.empty();
    return;
  }
  // A server that ends its lines with a bare LF still yields CR LF lines,
  // which is how the caller splits them.
  lines_.append(line);
  lines_.append("\r\n");
}

void HeaderBlockCollector::forget() {
  lines_.clear();
  closed_ = false;
}

std::string HeaderBlockCollector::block() const { return closed_ ? lines_ : std::string(); }

std::size_t HeaderBlockCollector::OnHeader(char* data, std::size_t size, std::size_t count,
                                           void* self) {
  static_cast<HeaderBlockCollector*>(self)->addLine(std::string_view(data, size * count));
  return size * count;
}

Text FitHeaderBlock(const std::string& block) {
  if (block.empty() || block.size() + 1 > kHeaderBlockRoom) {
    return BlankText(static_cast<TextIndex>(kHeaderBlockRoom));
  }
  return Text(block);
}

}  // namespace velmora
