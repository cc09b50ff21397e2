#pragma once

#include <QByteArray>
#include <QProcess>
#include <filesystem>
#include <memory>

namespace velmora::testing {

// Another program owning the X clipboard: xclip serving one offer until it
// is withdrawn (at the latest when this goes).
class XclipOffer final {
 public:
  XclipOffer() = default;
  ~XclipOffer() { Withdraw(); }
  XclipOffer(const XclipOffer&) = delete;
  XclipOffer& operator=(const XclipOffer&) = delete;

  // Starts xclip serving `bytes` as `type` (kept in a file in `folder`) and
  // waits until the clipboard offers that type.
  bool Offer(const char* type, const QByteArray& bytes, const std::filesystem::path& folder);

  // Ends xclip, and leaves this process able to own the clipboard again.
  void Withdraw();

 private:
  std::unique_ptr<QProcess> xclip_;
};

}  // namespace velmora::testing
