#pragma once

#include <curl/curl.h>

#include <string>

namespace velmora {

// Makes `handle` trust the system's authorities plus those in the PEM file
// that VELMORA_CA_FILE names, so that a test or a freshly started host can
// point at its own authority. Verification itself is never relaxed. The
// system's bundle is read once per process (again only once it changes) and
// shared by every thread; the small extra file is read on every call, so a
// file written again in place is honoured at once.
// A variable that is unset, empty or names an unreadable file leaves the
// system store alone. Returns the path of the file whose certificates were
// added, empty when none was.
std::string TrustSystemAndExtraAuthorities(CURL* handle);

}  // namespace velmora
