#pragma once

#include <filesystem>
#include <optional>

#include "upload/link_format.h"

namespace velmora {

// Where the window keeps the choices that outlast a run: the INI file
// $XDG_CONFIG_HOME/velmora/velmora.conf, or ~/.config/velmora/velmora.conf
// when XDG_CONFIG_HOME is unset, empty or relative (as the XDG base
// directory rules say). None when neither variable gives a place.
std::optional<std::filesystem::path> DefaultSettingsFile();

// The window's lasting choices, read once when made and written back at
// each change. Without a file they live as long as the object; a file that
// cannot be read gives the defaults, and one that cannot be written keeps
// the choice for this run only.
class WindowSettings final {
 public:
  explicit WindowSettings(std::optional<std::filesystem::path> file = std::nullopt);

  // Whether a batch's links are put on the clipboard when it ends (on
  // unless turned off).
  bool CopyLinksAfterBatch() const { return copyLinksAfterBatch_; }
  void SetCopyLinksAfterBatch(bool on);

  // The format a link was last copied in ("复制为 ..." or a click on a link,
  // which copies it as it is); the batch's links are copied the same way.
  LinkFormat CopyFormat() const { return copyFormat_; }
  void SetCopyFormat(LinkFormat format);

 private:
  void Write() const;

  std::optional<std::filesystem::path> file_;
  bool copyLinksAfterBatch_ = true;
  LinkFormat copyFormat_ = LinkFormat::Url;
};

}  // namespace velmora
