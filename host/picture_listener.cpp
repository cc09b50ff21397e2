#include "host/picture_listener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "host/picture_id.h"

namespace velmora::host {

namespace {

// An open picture, shared by the response's content provider until the
// server has sent it.
class OpenPicture final {
 public:
  explicit OpenPicture(int fd) : fd_(fd) {}
  ~OpenPicture() { close(fd_); }
  OpenPicture(const OpenPicture&) = delete;
  OpenPicture& operator=(const OpenPicture&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

PictureListener::PictureListener(const PictureStore& store, const TlsFiles& tls)
    : store_(store), server_(tls.certificate.c_str(), tls.key.c_str()) {
  if (!server_.is_valid()) {
    throw ListenError("cannot use the certificate " + tls.certificate.string() + " with the key " +
                      tls.key.string());
  }
  server_.Get("/large/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
    picture(request, response);
  });
  server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(IndexPage(), "text/html; charset=utf-8");
  });
  SetErrorBodies(server_, /*json=*/false);
  // Nothing here takes a body. A small limit keeps stray ones cheap, and a
  // request without one is answered before the server would wait for a body
  // that never comes.
  server_.set_payload_max_length(64 * 1024);
  log_.attach(server_, [](const httplib::Request& request, httplib::Response& response) {
    const bool readOnly = request.method == "GET" || request.method == "HEAD";
    const bool hasBody =
        request.has_header("Content-Length") || request.has_header("Transfer-Encoding");
    if (readOnly || hasBody) return httplib::Server::HandlerResponse::Unhandled;
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
    return httplib::Server::HandlerResponse::Handled;
  });
}

void PictureListener::picture(const httplib::Request& request, httplib::Response& response) {
  // Only exact identifiers become file names: nothing else can name a file
  // outside the picture folder (or a temporary one inside it).
  const std::string id = request.matches[1];
  const std::optional<PictureFormat> format = ParsePictureId(id);
  if (!format) {
    response.status = 404;
    return;
  }
  const int fd = open(store_.pathOf(id).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    response.status = 404;
    return;
  }
  auto file = std::make_shared<OpenPicture>(fd);
  response.set_content_provider(
      static_cast<std::size_t>(info.st_size), std::string(MimeTypeOf(*format)),
      [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        char buffer[kChunk];
        const ssize_t got =
            pread(file->fd(), buffer, std::min(length, kChunk), static_cast<off_t>(offset));
        // A short read means the file changed under us; end the connection
        // rather than send a wrong picture.
        return got > 0 && sink.write(buffer, static_cast<std::size_t>(got));
      });
}

std::string IndexPage() {
  return R"(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>velmora-host</title></head>
<body>
<h1>velmora-host</h1>
<p>A small self-hosted picture host for Velmora, the desktop picture
uploader. Pictures are uploaded over plain HTTP to the upload listener
(<code>POST /wb/x.php</code> with the picture's bytes as the body) and served
here as <code>/large/&lt;id&gt;</code>, where the id is the SHA-256 of the
picture plus its extension.</p>
<p>Accepted: JPEG, PNG, GIF, BMP, WebP, ICO, CUR and PCX.</p>
</body>
</html>
)";
}

}  // namespace velmora::host
