#include "host/ingest/upload_listener.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "host/ingest/incoming_picture.h"
#include "host/ingest/multipart.h"
#include "host/server/listener.h"

namespace velmora::host {

namespace {

constexpr const char* kAccepted = "JPEG, PNG, GIF, BMP, WebP, ICO, CUR or PCX";
// What a form may hold besides its picture: other fields, part heads,
// delimiters.
constexpr std::uint64_t kFormOverhead = 64 * 1024;

Reply JsonReply(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = std::move(body);
  return reply;
}

Reply Refusal(int status, const std::string& message) {
  return JsonReply(status, JsonError(message));
}

std::string TooLargeMessage(std::uint64_t maxSize) {
  return "the picture is larger than " + std::to_string(maxSize) + " bytes";
}

const std::string kCannotStore = "the host cannot store pictures right now";

// The refusal for a store that failed; the log has the details.
Reply StoreRefusal(const StoreError& error) {
  switch (error.problem()) {
    case StoreProblem::kUnavailable: {
      Reply reply = Refusal(503, "the picture store does not answer; try again later");
      reply.headers.emplace_back("Retry-After", "5");
      return reply;
    }
    case StoreProblem::kRefused:
      return Refusal(502,
                     "the picture store refused the host; its operator must check the "
                     "host's store settings");
    case StoreProblem::kLocal:
      break;
  }
  return Refusal(500, kCannotStore);
}

// Tells the client what became of its picture, once the temporary file is
// gone.
void AnswerStored(const UploadListener& listener, std::shared_ptr<IncomingPicture> picture,
                  const std::string& id, const std::optional<StoreError>& refusal,
                  const std::function<void(Reply)>& answer) {
  Reply reply;
  if (refusal) {
    std::fprintf(stderr, "velmora-host: upload not stored: %s\n", refusal->what());
    reply = StoreRefusal(*refusal);
  } else {
    reply = JsonReply(200, listener.storedReply(id, picture->size()));
  }
  picture.reset();
  answer(std::move(reply));
}

// One upload's picture on its way in, checked as it grows, whichever way
// the body carries it; and its answer once the body is over.
class UploadExchange : public Exchange {
 public:
  UploadExchange(const UploadListener& listener, PictureStore& store, std::uint64_t maxSize,
                 TransferLoop* loop)
      : listener_(listener), store_(store), maxSize_(maxSize), loop_(loop) {}

  // The store keeps the picture its own way and answers as a value; the
  // picture's file or bytes stay with this exchange's picture until then.
  void finish(std::function<void(Reply)> answer) override {
    if (std::optional<Reply> refusal = verdict()) return answer(std::move(*refusal));
    if (loop_ == nullptr) {
      std::fprintf(stderr, "velmora-host: an upload came without its connection's loop\n");
      return answer(Refusal(500, kCannotStore));
    }
    std::shared_ptr<IncomingPicture> picture(std::move(incoming_));
    try {
      picture->complete();
    } catch (const StoreError& error) {
      std::fprintf(stderr, "velmora-host: %s\n", error.what());
      return answer(Refusal(500, kCannotStore));
    }
    const ReceivedPicture received = picture->received();
    store_.keep(*loop_, received,
                [picture, answer = std::move(answer), &listener = listener_,
                 id = received.id](KeepOutcome outcome) mutable {
                  if (outcome.tookFile) picture->forgetFile();
                  AnswerStored(listener, std::move(picture), id, outcome.refusal, answer);
                });
  }

 protected:
  enum class Problem { None, TooLarge, NotPicture, StoreFailed };

  bool startPicture() {
    try {
      incoming_ = std::make_unique<IncomingPicture>(store_, listener_.stripsMetadata());
      return true;
    } catch (const StoreError& error) {
      std::fprintf(stderr, "velmora-host: %s\n", error.what());
      problem_ = Problem::StoreFailed;
      return false;
    }
  }

  // False once the picture cannot be accepted any more.
  bool takePicture(const char* data, std::size_t size) {
    if (incoming_->size() + size > maxSize_) {
      problem_ = Problem::TooLarge;
      return false;
    }
    try {
      incoming_->append(data, size);
    } catch (const StoreError& error) {
      std::fprintf(stderr, "velmora-host: %s\n", error.what());
      problem_ = Problem::StoreFailed;
      return false;
    }
    // There is no point in taking the rest of something that has already
    // shown it is no picture.
    if (!incoming_->plausibleSoFar()) {
      problem_ = Problem::NotPicture;
      return false;
    }
    return true;
  }

  // The refusal for the body as it came, if any.
  virtual std::optional<Reply> verdict() {
    return pictureVerdict("empty body; post the picture's bytes");
  }

  std::optional<Reply> pictureVerdict(const std::string& emptyMessage) {
    switch (problem_) {
      case Problem::TooLarge:
        return Refusal(413, TooLargeMessage(maxSize_));
      case Problem::StoreFailed:
        return Refusal(500, kCannotStore);
      case Problem::NotPicture:
        return Refusal(415, std::string("not a picture; send ") + kAccepted);
      case Problem::None:
        break;
    }
    if (!incoming_ || incoming_->size() == 0) return Refusal(400, emptyMessage);
    if (!incoming_->plausible()) {
      return Refusal(415, std::string("not a picture; send ") + kAccepted);
    }
    return std::nullopt;
  }

  const UploadListener& listener_;
  PictureStore& store_;
  std::uint64_t maxSize_;
  TransferLoop* const loop_;
  Problem problem_ = Problem::None;
  std::unique_ptr<IncomingPicture> incoming_;
};

// The picture's bytes are the body.
class RawUpload final : public UploadExchange {
 public:
  using UploadExchange::UploadExchange;

  bool take(const char* data, std::size_t size) override {
    if (!incoming_ && !startPicture()) return false;
    return takePicture(data, size);
  }
};

// A multipart/form-data form whose first file part is the picture; the
// other parts are read and dropped.
class FormUpload final : public UploadExchange, private MultipartReader::Sink {
 public:
  FormUpload(const UploadListener& listener, PictureStore& store, std::uint64_t maxSize,
             TransferLoop* loop, const std::string& boundary)
      : UploadExchange(listener, store, maxSize, loop), reader_(boundary, *this) {}

  bool take(const char* data, std::size_t size) override {
    total_ += size;
    if (total_ > maxSize_ + kFormOverhead) {
      problem_ = Problem::TooLarge;
      return false;
    }
    return reader_.feed(data, size);
  }

 private:
  bool begin(const PartHead& head) override {
    if (found_ || !head.carriesFile()) return true;
    found_ = true;
    inPicture_ = true;
    return startPicture();
  }
  bool data(const char* bytes, std::size_t size) override {
    return !inPicture_ || takePicture(bytes, size);
  }
  bool end() override {
    inPicture_ = false;
    return true;
  }

  std::optional<Reply> verdict() override {
    if (problem_ == Problem::None) {
      if (!reader_.complete()) return Refusal(400, "malformed multipart/form-data body");
      if (!found_) return Refusal(400, "no file in the form; send the picture as a file part");
    }
    return pictureVerdict("the file part is empty");
  }

  MultipartReader reader_;
  std::uint64_t total_ = 0;
  bool found_ = false;
  bool inPicture_ = false;
};

}  // namespace

UploadListener::UploadListener(PictureStore& store, StoreHealth& health, UploadSettings settings)
    : store_(store), health_(health), settings_(std::move(settings)) {}

Reply UploadListener::refusal(int status, const std::string& message) const {
  return Refusal(status, message);
}

std::string UploadListener::storedReply(const std::string& id, std::uint64_t size) const {
  nlohmann::ordered_json reply;
  reply["id"] = id;
  reply["size"] = size;
  reply["url"] = settings_.publicBase + "/large/" + id;
  return reply.dump() + "\n";
}

RequestHandler::Start UploadListener::start(const RequestHead& head) {
  const std::string_view path = head.path();
  if (path == "/healthz" && (head.method == "GET" || head.method == "HEAD")) {
    return health_.answer(head);
  }
  if (head.method != "POST" || (path != "/wb/x.php" && path != "/upload")) {
    return Refusal(404, "no such picture or page");
  }
  if (!settings_.tokens.allow(head)) {
    Reply reply = Refusal(401, "this host takes uploads only with a valid token");
    reply.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"velmora-host\"");
    return reply;
  }
  // No length and no chunks: the request has no body, and waiting for one
  // would wait for the client to hang up.
  if (!head.hasBody()) return Refusal(400, "empty body; post the picture's bytes");

  const std::string_view type = head.field("Content-Type").value_or("");
  if (IsFormData(type)) {
    const std::optional<std::string> boundary = FormDataBoundary(type);
    if (!boundary) return Refusal(400, "multipart/form-data without a usable boundary");
    // A declared length over the limit is refused before any of the body
    // is read; bodies without one are counted as they arrive.
    if (head.contentLength && *head.contentLength > settings_.maxSize + kFormOverhead) {
      return Refusal(413, TooLargeMessage(settings_.maxSize));
    }
    return std::make_unique<FormUpload>(*this, store_, settings_.maxSize, head.loop, *boundary);
  }
  if (head.contentLength && *head.contentLength > settings_.maxSize) {
    return Refusal(413, TooLargeMessage(settings_.maxSize));
  }
  return std::make_unique<RawUpload>(*this, store_, settings_.maxSize, head.loop);
}

}  // namespace velmora::host
