#include "host/upload_listener.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "host/listener.h"

namespace velmora::host {

namespace {

constexpr const char* kAccepted = "JPEG, PNG, GIF, BMP, WebP, ICO, CUR or PCX";

void Refuse(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content(JsonError(message), "application/json");
}

}  // namespace

UploadListener::UploadListener(const PictureStore& store, std::uint64_t maxSize)
    : store_(store), maxSize_(maxSize) {
  // A declared length over the limit is refused before any of the body is
  // kept; bodies without one are counted as they arrive (see upload()).
  server_.set_payload_max_length(maxSize_);
  // One request per connection. A refused body is left unread, and the
  // server would otherwise parse its remains as further requests; uploaders
  // open a connection per picture anyway.
  server_.set_keep_alive_max_count(1);
  server_.set_expect_100_continue_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        const std::string length = request.get_header_value("Content-Length");
        std::uint64_t declared = 0;
        const auto parsed = std::from_chars(length.data(), length.data() + length.size(), declared);
        if (parsed.ec != std::errc() || declared <= maxSize_) return 100;
        log_.start();
        // Refused before the client sends any of the body. The server writes
        // the response object itself for anything but 100 and 417.
        response.status = 413;
        response.set_content(
            JsonError("the picture is larger than " + std::to_string(maxSize_) + " bytes"),
            "application/json");
        return 413;
      });
  server_.Post("/wb/x.php",
               [this](const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& reader) { upload(request, response, reader); });
  SetErrorBodies(server_, /*json=*/true);
  log_.attach(server_);
}

void UploadListener::upload(const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& reader) {
  // A request without a length or chunked coding has no body; asking the
  // server for one would wait for the client to hang up.
  if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) {
    return Refuse(response, 400, "empty body; post the picture's bytes");
  }
  std::optional<IncomingPicture> incoming;
  try {
    incoming.emplace(store_);
  } catch (const StoreError& error) {
    std::fprintf(stderr, "velmora-host: %s\n", error.what());
    return Refuse(response, 500, "the host cannot store pictures right now");
  }

  enum class Stop { No, TooLarge, NotPicture, StoreFailed } stop = Stop::No;
  const bool whole = reader([&](const char* data, std::size_t size) {
    if (incoming->size() + size > maxSize_) {
      stop = Stop::TooLarge;
      return false;
    }
    try {
      incoming->append(data, size);
    } catch (const StoreError& error) {
      std::fprintf(stderr, "velmora-host: %s\n", error.what());
      stop = Stop::StoreFailed;
      return false;
    }
    // Every accepted format shows itself in its first 12 bytes; there is no
    // point in taking the rest of something else.
    if (incoming->size() >= 12 && incoming->format() == PictureFormat::Unknown) {
      stop = Stop::NotPicture;
      return false;
    }
    return true;
  });

  if (stop == Stop::TooLarge || response.status == 413) {
    return Refuse(response, 413,
                  "the picture is larger than " + std::to_string(maxSize_) + " bytes");
  }
  if (stop == Stop::StoreFailed) {
    return Refuse(response, 500, "the host cannot store pictures right now");
  }
  if (!whole && stop == Stop::No) {
    return Refuse(response, 400, "the upload was cut short");
  }
  if (incoming->size() == 0) {
    return Refuse(response, 400, "empty body; post the picture's bytes");
  }
  const PictureFormat format = incoming->format();
  if (format == PictureFormat::Unknown) {
    return Refuse(response, 415, std::string("not a picture; send ") + kAccepted);
  }
  try {
    const std::string id = incoming->commit();
    response.status = 200;
    response.set_content(
        "{\"id\":\"" + id + "\",\"size\":" + std::to_string(incoming->size()) + "}\n",
        "application/json");
  } catch (const StoreError& error) {
    std::fprintf(stderr, "velmora-host: %s\n", error.what());
    Refuse(response, 500, "the host cannot store pictures right now");
  }
}

}  // namespace velmora::host
