#include "shell/dropped_files.h"

#include <optional>

namespace velmora {

namespace {

std::optional<TextList>& Storage() {
  static std::optional<TextList> files;
  return files;
}

}  // namespace

void CreateDroppedFiles() { Storage().emplace(); }

const TextList& DroppedFiles() {
  static const TextList none;
  return Storage() ? *Storage() : none;
}

void ReplaceDroppedFiles(TextList files) { Storage() = std::move(files); }

void ReleaseDroppedFiles() { Storage().reset(); }

}  // namespace velmora
