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
// When the variable is unset or empty, the authority of the local
// velmora-host in its default data folder (LocalHostAuthorityFile) is added
// instead, if there is one. A file that cannot be read leaves the system
// store alone. Returns the path of the file whose certificates were added,
// empty when none was.
// A non-empty `extraFile` (a destination's own authorities) is added instead
// of the variable's or the local host's.
std::string TrustSystemAndExtraAuthorities(CURL* handle, const std::string& extraFile = {});

// $XDG_DATA_HOME/velmora-host/ca.pem (~/.local/share/velmora-host/ca.pem
// when XDG_DATA_HOME is unset or not absolute), where a velmora-host started
// with its defaults writes its authority; empty when there is no such file.
std::string LocalHostAuthorityFile();

}  // namespace velmora
