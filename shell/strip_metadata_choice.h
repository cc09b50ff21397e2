#pragma once

#include <QString>
#include <atomic>
#include <memory>

namespace velmora {

// The list menu's "上传前去除照片信息": whether pictures go up without their
// metadata. Kept between runs in $XDG_CONFIG_HOME/velmora/velmora.conf
// (~/.config when unset); off until chosen. The flag is shared with the
// window's uploader, which reads it on the worker as each picture goes, so
// a change counts from the next picture on.
class StripMetadataChoice final {
 public:
  // Reads the kept choice.
  StripMetadataChoice();

  // The file the choice is kept in.
  static QString SettingsFile();

  bool chosen() const { return flag_->load(std::memory_order_relaxed); }
  // Sets and keeps the choice.
  void choose(bool strip);
  std::shared_ptr<const std::atomic<bool>> flag() const { return flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace velmora
