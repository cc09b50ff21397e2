#pragma once

#include <string>

#include "host/app/options.h"

namespace velmora::host {

// A ready custom-uploader configuration for this host, as JSON: "sharex"
// gives a .sxcu file, "picgo" the settings of PicGo's web-uploader plugin.
// Both post multipart/form-data to /upload (at --public-upload-url when
// given) and take the link from "url"; ShareX also the deletion link from
// "delete_url" and a refusal's words from "error".
// With --token-file, the Authorization header holds a placeholder to replace
// with a token: tokens are never printed.
std::string UploaderConfig(const std::string& tool, const HostOptions& options);

}  // namespace velmora::host
