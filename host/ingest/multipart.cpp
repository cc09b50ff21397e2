#include "host/ingest/multipart.h"

#include <utility>
#include <vector>

namespace velmora::host {

namespace {

// A part's head larger than this is no form field anyone sends.
constexpr std::size_t kPartHeadLimit = 16 * 1024;
// The line after a delimiter holds at most some padding.
constexpr std::size_t kPaddingLimit = 1024;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = Lower(c);
  return lowered;
}

std::string_view Trimmed(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// "type; key=value; key="quoted \" value"" as the type, then the pairs
// with lowercase keys.
std::pair<std::string, std::vector<std::pair<std::string, std::string>>> SplitParameters(
    std::string_view value) {
  std::vector<std::pair<std::string, std::string>> parameters;
  const auto semicolon = value.find(';');
  std::string type = Lowered(Trimmed(value.substr(0, semicolon)));
  std::size_t at = semicolon == std::string_view::npos ? value.size() : semicolon + 1;
  while (at < value.size()) {
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    const auto equals = value.find('=', at);
    const auto nextSemicolon = value.find(';', at);
    if (equals == std::string_view::npos || equals > nextSemicolon) {
      // A parameter without a value: skipped.
      if (nextSemicolon == std::string_view::npos) break;
      at = nextSemicolon + 1;
      continue;
    }
    std::string key = Lowered(Trimmed(value.substr(at, equals - at)));
    at = equals + 1;
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    std::string text;
    if (at < value.size() && value[at] == '"') {
      for (++at; at < value.size() && value[at] != '"'; ++at) {
        if (value[at] == '\\' && at + 1 < value.size()) ++at;
        text += value[at];
      }
      const auto after = value.find(';', at);
      at = after == std::string_view::npos ? value.size() : after + 1;
    } else {
      const auto end = value.find(';', at);
      text = std::string(Trimmed(value.substr(at, end - at)));
      at = end == std::string_view::npos ? value.size() : end + 1;
    }
    parameters.emplace_back(std::move(key), std::move(text));
  }
  return {std::move(type), std::move(parameters)};
}

bool IsBoundaryCharacter(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

}  // namespace

bool IsFormData(std::string_view contentType) {
  return SplitParameters(contentType).first == "multipart/form-data";
}

std::optional<std::string> FormDataBoundary(std::string_view contentType) {
  const auto [type, parameters] = SplitParameters(contentType);
  if (type != "multipart/form-data") return std::nullopt;
  for (const auto& [key, value] : parameters) {
    if (key != "boundary") continue;
    // RFC 2046: 1 to 70 characters of a small set, not ending in a space.
    if (value.empty() || value.size() > 70 || value.back() == ' ') return std::nullopt;
    for (char c : value) {
      if (!IsBoundaryCharacter(c)) return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

bool PartHead::carriesFile() const {
  if (fileName && !fileName->empty()) return true;
  const std::string type = Lowered(contentType);
  return type.starts_with("image/") || type.starts_with("application/octet-stream");
}

MultipartReader::MultipartReader(const std::string& boundary, Sink& sink)
    : delimiter_("\r\n--" + boundary), sink_(sink), pending_("\r\n") {}

bool MultipartReader::feed(const char* bytes, std::size_t size) {
  if (state_ == State::Malformed || state_ == State::Stopped) return false;
  if (state_ == State::Epilogue) return true;
  pending_.append(bytes, size);
  while (step()) {
  }
  return state_ != State::Malformed && state_ != State::Stopped;
}

// One move of the state machine; false when it needs more bytes or is over.
bool MultipartReader::step() {
  switch (state_) {
    case State::Preamble: {
      const auto found = pending_.find(delimiter_);
      if (found == std::string::npos) {
        // Keep what may be the start of a delimiter cut by the piece's end.
        const std::size_t keep = delimiter_.size() - 1;
        if (pending_.size() > keep) pending_.erase(0, pending_.size() - keep);
        return false;
      }
      pending_.erase(0, found + delimiter_.size());
      state_ = State::AfterDelimiter;
      return true;
    }
    case State::AfterDelimiter: {
      if (pending_.size() < 2) return false;
      if (pending_.compare(0, 2, "--") == 0) {
        state_ = State::Epilogue;
        pending_.clear();
        return false;
      }
      const auto lineEnd = pending_.find("\r\n");
      if (lineEnd == std::string::npos) {
        if (pending_.size() > kPaddingLimit) return fail();
        return false;
      }
      for (std::size_t i = 0; i < lineEnd; ++i) {
        if (pending_[i] != ' ' && pending_[i] != '\t') return fail();
      }
      pending_.erase(0, lineEnd + 2);
      part_ = PartHead{};
      headerBytes_ = 0;
      state_ = State::Headers;
      return true;
    }
    case State::Headers: {
      const auto lineEnd = pending_.find("\r\n");
      if (lineEnd == std::string::npos) {
        if (headerBytes_ + pending_.size() > kPartHeadLimit) return fail();
        return false;
      }
      headerBytes_ += lineEnd + 2;
      if (headerBytes_ > kPartHeadLimit) return fail();
      if (lineEnd == 0) {
        pending_.erase(0, 2);
        if (!sink_.begin(part_)) return stop();
        state_ = State::Data;
        return true;
      }
      parseHeaderLine(std::string_view(pending_).substr(0, lineEnd));
      pending_.erase(0, lineEnd + 2);
      return true;
    }
    case State::Data: {
      const auto found = pending_.find(delimiter_);
      if (found == std::string::npos) {
        const std::size_t keep = delimiter_.size() - 1;
        if (pending_.size() <= keep) return false;
        const std::size_t ready = pending_.size() - keep;
        if (!sink_.data(pending_.data(), ready)) return stop();
        pending_.erase(0, ready);
        return false;
      }
      if (found > 0 && !sink_.data(pending_.data(), found)) return stop();
      pending_.erase(0, found + delimiter_.size());
      if (!sink_.end()) return stop();
      state_ = State::AfterDelimiter;
      return true;
    }
    case State::Epilogue:
    case State::Malformed:
    case State::Stopped:
      return false;
  }
  return false;
}

void MultipartReader::parseHeaderLine(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string name = Lowered(Trimmed(line.substr(0, colon)));
  const std::string_view value = Trimmed(line.substr(colon + 1));
  if (name == "content-type") {
    part_.contentType = std::string(value);
  } else if (name == "content-disposition") {
    const auto [type, parameters] = SplitParameters(value);
    for (const auto& [key, text] : parameters) {
      if (key == "name") part_.name = text;
      if (key == "filename" || (key == "filename*" && !part_.fileName)) part_.fileName = text;
    }
  }
}

}  // namespace velmora::host
