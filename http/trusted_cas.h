#pragma once

#include <curl/curl.h>

#include <string>

namespace velmora {

// Makes `handle` trust the system's authorities plus those in the PEM file
// that VELMORA_CA_FILE names, read afresh on every call so that a test or a
// freshly started host can point at its own authority. Verification itself
// is never relaxed. A variable that is unset, empty or names an unreadable
// file leaves the system store alone. Returns the path of the file whose
// certificates were added, empty when none was.
std::string TrustSystemAndExtraAuthorities(CURL* handle);

}  // namespace velmora
