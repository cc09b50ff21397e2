#include "host/app/uploader_config.h"

#include <nlohmann/json.hpp>

namespace velmora::host {

namespace {

constexpr const char* kFileField = "file";

std::string TokenPlaceholder(const HostOptions& options) {
  return "Bearer <a token from " + options.tokenFile->string() + ">";
}

nlohmann::ordered_json ShareX(const HostOptions& options, const std::string& uploadUrl) {
  nlohmann::ordered_json config;
  // 14.0.0: the {json:...} syntax below; older ShareX reads $json:...$.
  config["Version"] = "14.0.0";
  config["Name"] = "velmora-host";
  config["DestinationType"] = "ImageUploader";
  config["RequestMethod"] = "POST";
  config["RequestURL"] = uploadUrl;
  if (options.tokenFile) config["Headers"]["Authorization"] = TokenPlaceholder(options);
  config["Body"] = "MultipartFormData";
  config["FileFormName"] = kFileField;
  config["URL"] = "{json:url}";
  config["DeletionURL"] = "{json:delete_url}";
  config["ErrorMessage"] = "{json:error}";
  return config;
}

nlohmann::ordered_json PicGo(const HostOptions& options, const std::string& uploadUrl) {
  nlohmann::ordered_json uploader;
  uploader["url"] = uploadUrl;
  uploader["paramName"] = kFileField;
  uploader["jsonPath"] = "url";
  // The plugin takes its extra headers as JSON inside a string.
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  if (options.tokenFile) headers["Authorization"] = TokenPlaceholder(options);
  uploader["customHeader"] = headers.empty() ? "" : headers.dump();
  uploader["customBody"] = "";

  nlohmann::ordered_json config;
  config["picBed"]["uploader"] = "web-uploader";
  config["picBed"]["current"] = "web-uploader";
  config["picBed"]["web-uploader"] = uploader;
  config["picgoPlugins"]["picgo-plugin-web-uploader"] = true;
  return config;
}

}  // namespace

std::string UploaderConfig(const std::string& tool, const HostOptions& options) {
  // Where uploaders reach the listener: through the operator's proxy when
  // --public-upload-url says so, else the listener itself.
  const std::string uploadUrl = UploadBase(options, options.upload.port) + "/upload";
  const nlohmann::ordered_json config =
      tool == "sharex" ? ShareX(options, uploadUrl) : PicGo(options, uploadUrl);
  return config.dump(2) + "\n";
}

}  // namespace velmora::host
