#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::host {

// One line on stderr per answered request: listener, method, target, status,
// body bytes sent and milliseconds from the end of the request head to the
// end of the reply. A request that ends without a reply (the client went
// away, a deadline passed) shows "-" for the status.
void LogRequest(std::string_view listener, std::string_view method, std::string_view target,
                std::optional<int> status, std::uint64_t bytes, std::chrono::milliseconds took);

// Control characters shown as \xNN, so a crafted target cannot forge log
// lines.
std::string Printable(std::string_view text);

// The target with every secret in it replaced by "***", so that upload
// tokens never reach the log, however a client spells them: the value of
// every query parameter whose name, percent-decoded, is `token` or
// `authorization` in any case, and whatever follows such a name and `=`
// anywhere else in the target (`?x;token=`, `token%3D`), up to the next `&`.
// A secret that only shows after decoding more than once hides the whole
// query (or the whole target). In target_secrets.cpp.
std::string WithoutSecrets(std::string_view target);

}  // namespace velmora::host
