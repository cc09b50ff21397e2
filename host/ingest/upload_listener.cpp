#include "host/ingest/upload_listener.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "host/ingest/incoming_picture.h"
#include "host/ingest/multipart.h"
#include "host/ingest/web_page.h"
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

// A body of a known format tells what is wrong with it; anything else
// is told what the host takes.
std::string NotPictureMessage(const IncomingPicture& picture) {
  if (picture.format() != PictureFormat::Unknown && picture.fault()) {
    return "not a whole picture: " + *picture.fault();
  }
  return std::string("not a picture; send ") + kAccepted;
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
                  const std::string& id, const std::string& deletionTarget,
                  const std::optional<StoreError>& refusal,
                  const std::function<void(Reply)>& answer) {
  Reply reply;
  if (refusal) {
    std::fprintf(stderr, "velmora-host: upload not stored: %s\n", refusal->what());
    reply = StoreRefusal(*refusal);
  } else {
    reply = JsonReply(200, listener.storedReply(id, picture->size(), deletionTarget));
  }
  picture.reset();
  answer(std::move(reply));
}

// One upload's picture on its way in, checked as it grows, whichever way
// the body carries it; and its answer once the body is over.
class UploadExchange : public Exchange {
 public:
  UploadExchange(const UploadListener& listener, PictureStore& store, std::uint64_t maxSize,
                 TransferLoop* loop, std::optional<std::string> askedExpiry)
      : listener_(listener),
        store_(store),
        maxSize_(maxSize),
        loop_(loop),
        askedExpiry_(std::move(askedExpiry)) {}

  // The records keep the picture, through the store, and the upload's
  // record, and answer as a value; the picture's file or bytes stay with
  // this exchange's picture until then.
  void finish(std::function<void(Reply)> answer) override {
    if (std::optional<Reply> refusal = verdict()) return answer(std::move(*refusal));
    const ExpiryChoice expiry = ChooseExpiry(askedExpiry_, listener_.expiry());
    if (!expiry.refusal.empty()) return answer(Refusal(400, expiry.refusal));
    if (loop_ == nullptr) {
      std::fprintf(stderr, "velmora-host: an upload came without its connection's loop\n");
      return answer(Refusal(500, kCannotStore));
    }
    const UnixSeconds expires = expiry.lasts ? UnixNow() + expiry.lasts->count() : 0;
    const std::optional<std::string> uploadId = MakeUploadId(expires);
    const std::optional<DeletionKey> key = MakeDeletionKey();
    if (!uploadId || !key) {
      std::fprintf(stderr, "velmora-host: the random source failed; upload refused\n");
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
    listener_.records().keep(
        *loop_, received, *uploadId, key->hashHex,
        [picture, answer = std::move(answer), &listener = listener_, id = received.id,
         target = DeletionTarget(received.id, *uploadId, key->text)](KeepOutcome outcome) mutable {
          if (outcome.tookFile) picture->forgetFile();
          AnswerStored(listener, std::move(picture), id, target, outcome.refusal, answer);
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
        return Refusal(415, NotPictureMessage(*incoming_));
      case Problem::None:
        break;
    }
    if (!incoming_ || incoming_->size() == 0) return Refusal(400, emptyMessage);
    if (!incoming_->plausible()) return Refusal(415, NotPictureMessage(*incoming_));
    return std::nullopt;
  }

  const UploadListener& listener_;
  PictureStore& store_;
  std::uint64_t maxSize_;
  TransferLoop* const loop_;
  // What the request asked for as `expire`, if anything.
  std::optional<std::string> askedExpiry_;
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
             TransferLoop* loop, std::optional<std::string> askedExpiry,
             const std::string& boundary)
      : UploadExchange(listener, store, maxSize, loop, std::move(askedExpiry)),
        reader_(boundary, *this) {}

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
    if (!head.carriesFile()) {
      // A field `expire` counts over the query's and the header's.
      inExpiry_ = head.name == "expire";
      if (inExpiry_) askedExpiry_.emplace();
      return true;
    }
    if (found_) return true;
    found_ = true;
    inPicture_ = true;
    return startPicture();
  }
  bool data(const char* bytes, std::size_t size) override {
    if (inExpiry_) {
      // A few bytes say any expiry; more are kept only to be refused.
      askedExpiry_->append(bytes, std::min<std::size_t>(size, kExpiryFieldBytes));
      if (askedExpiry_->size() > kExpiryFieldBytes) askedExpiry_->resize(kExpiryFieldBytes);
      return true;
    }
    return !inPicture_ || takePicture(bytes, size);
  }
  bool end() override {
    inPicture_ = false;
    inExpiry_ = false;
    return true;
  }

  std::optional<Reply> verdict() override {
    if (problem_ == Problem::None) {
      if (!reader_.complete()) return Refusal(400, "malformed multipart/form-data body");
      if (!found_) return Refusal(400, "no file in the form; send the picture as a file part");
    }
    return pictureVerdict("the file part is empty");
  }

  static constexpr std::size_t kExpiryFieldBytes = 64;

  MultipartReader reader_;
  std::uint64_t total_ = 0;
  bool found_ = false;
  bool inPicture_ = false;
  bool inExpiry_ = false;
};

}  // namespace

UploadListener::UploadListener(PictureStore& store, UploadRecords& records, StoreHealth& health,
                               UploadSettings settings)
    : store_(store),
      records_(records),
      health_(health),
      settings_(std::move(settings)),
      deletions_(records) {
  if (settings_.perMinutePerToken > 0) {
    perToken_ = std::make_unique<RateLimit>(settings_.perMinutePerToken);
  }
  if (settings_.perMinutePerAddress > 0) {
    perAddress_ = std::make_unique<RateLimit>(settings_.perMinutePerAddress);
  }
}

Reply UploadListener::refusal(int status, const std::string& message) const {
  return Refusal(status, message);
}

std::string UploadListener::storedReply(const std::string& id, std::uint64_t size,
                                        const std::string& deletionTarget) const {
  nlohmann::ordered_json reply;
  reply["id"] = id;
  reply["size"] = size;
  reply["url"] = settings_.publicBase + "/large/" + id;
  reply["delete_url"] = settings_.uploadBase + deletionTarget;
  return reply.dump() + "\n";
}

std::optional<Reply> UploadListener::overLimit(const RequestHead& head) const {
  std::optional<std::chrono::seconds> wait;
  if (perAddress_) wait = perAddress_->take(head.client);
  if (!wait && perToken_) {
    if (const std::optional<std::size_t> token = settings_.tokens.match(head)) {
      wait = perToken_->take(std::to_string(*token));
    }
  }
  if (!wait) return std::nullopt;
  Reply reply =
      Refusal(429, "too many uploads; try again in " + std::to_string(wait->count()) + " s");
  reply.headers.emplace_back("Retry-After", std::to_string(wait->count()));
  return reply;
}

namespace {

// `expire` from the query, or else the X-Expire header.
std::optional<std::string> AskedExpiry(const RequestHead& head) {
  std::string_view query = head.query();
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.starts_with("expire=")) return DecodeQueryValue(pair.substr(7));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (const auto field = head.field("X-Expire")) return std::string(*field);
  return std::nullopt;
}

}  // namespace

RequestHandler::Start UploadListener::start(const RequestHead& head) {
  const std::string_view path = head.path();
  if (path == "/healthz" && (head.method == "GET" || head.method == "HEAD")) {
    return health_.answer(head);
  }
  if (DeletionRoute::Handles(path)) return deletions_.start(head);
  if (WebPage::Handles(path) && (head.method == "GET" || head.method == "HEAD")) {
    return WebPage(settings_.publicBase).answer(head);
  }
  if (head.method != "POST" || (path != "/wb/x.php" && path != "/upload")) {
    return Refusal(404, "no such picture or page");
  }
  if (!settings_.tokens.allow(head)) {
    Reply reply = Refusal(401, "this host takes uploads only with a valid token");
    reply.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"velmora-host\"");
    return reply;
  }
  if (std::optional<Reply> refusal = overLimit(head)) return std::move(*refusal);
  // An expiry in the head is judged before the body is read; one in a
  // form's field once the form is in.
  std::optional<std::string> asked = AskedExpiry(head);
  if (asked) {
    const ExpiryChoice choice = ChooseExpiry(asked, settings_.expiry);
    if (!choice.refusal.empty()) return Refusal(400, choice.refusal);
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
    return std::make_unique<FormUpload>(*this, store_, settings_.maxSize, head.loop,
                                        std::move(asked), *boundary);
  }
  if (head.contentLength && *head.contentLength > settings_.maxSize) {
    return Refusal(413, TooLargeMessage(settings_.maxSize));
  }
  return std::make_unique<RawUpload>(*this, store_, settings_.maxSize, head.loop, std::move(asked));
}

}  // namespace velmora::host
