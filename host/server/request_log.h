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

// The target with the value of every `token` query parameter replaced by
// "***": upload tokens never reach the log.
std::string WithoutSecrets(std::string_view target);

}  // namespace velmora::host
