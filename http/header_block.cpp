#include "http/header_block.h"

#include <algorithm>
#include <cctype>

#include "text/text_ops.h"

namespace velmora {

std::optional<std::string> FindHeader(const HeaderFields& fields, std::string_view lowerName) {
  for (const auto& [name, value] : fields) {
    if (name == lowerName) return value;
  }
  return std::nullopt;
}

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

HeaderFields HeaderBlockCollector::fields() const {
  HeaderFields fields;
  std::string_view rest = lines_;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (line.starts_with("HTTP/") || colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    fields.emplace_back(std::move(name), std::string(value));
  }
  return fields;
}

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
