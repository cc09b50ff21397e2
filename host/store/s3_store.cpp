#include "host/store/s3_store.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "host/server/byte_range.h"
#include "host/server/deferred_reply.h"
#include "host/server/picture_reply.h"
#include "host/store/spool_files.h"

namespace velmora::host {

namespace {

// A presigned URL is signed for the start of its hour and lasts two, so
// that every redirect of one picture within the hour names the same URL
// (a CDN in front caches it once) and none lasts less than an hour.
constexpr std::chrono::hours kPresignedLife{2};
// A cached redirect must never outlive the URL it names.
constexpr std::chrono::minutes kRedirectMargin{5};
// How long a health check may wait for the store, connecting and reading.
constexpr std::chrono::seconds kProbeTime{2};

StoreProblem ProblemOf(const S3Failure& failure) {
  switch (failure.kind) {
    case S3FailureKind::kRefused:
    case S3FailureKind::kSetup:
      return StoreProblem::kRefused;
    case S3FailureKind::kLocalFile:
      return StoreProblem::kLocal;
    default:
      return StoreProblem::kUnavailable;
  }
}

StoreError StoreErrorOf(const S3Failure& failure) {
  return StoreError(DescribeS3Failure(failure), ProblemOf(failure));
}

S3PutSource BodyOf(const ReceivedPicture& picture) {
  if (picture.inMemory()) return picture.bytes;
  return picture.fd;
}

}  // namespace

S3Store::S3Store(S3StoreSettings settings, const std::filesystem::path& spoolFolder)
    : redirect_(settings.redirect),
      spool_(spoolFolder),
      spoolMemory_(settings.uploadsInMemory, settings.uploadBytesInMemory),
      serving_(settings.servingThreads) {
  S3Config probing = settings.config;
  probing.maxConnections = 2;
  probing.maxAttempts = 1;
  probing.connectTimeout = kProbeTime;
  probing.lowSpeedTime = std::chrono::duration_cast<std::chrono::seconds>(kProbeTime);
  for (auto [config, client] : {std::pair{&settings.config, &client_}, {&probing, &probe_}}) {
    S3Result<std::unique_ptr<S3Client>> made = S3Client::Create(std::move(*config));
    if (!made) throw StoreError(DescribeS3Failure(made.failure()), StoreProblem::kRefused);
    *client = std::move(made).value();
  }
  std::error_code error;
  std::filesystem::create_directories(spool_, error);
  if (error) {
    throw StoreError("cannot create the folder for incoming uploads " + spool_.string() + ": " +
                     error.message());
  }
}

S3Store::~S3Store() { stop(); }

void S3Store::keep(TransferLoop& loop, const ReceivedPicture& picture,
                   std::function<void(KeepOutcome)> done) {
  CurlMultiDriver* multi = multiFor(loop);
  if (multi == nullptr) {
    return loop.post([done = std::move(done)] {
      done({StoreError("the host is stopping", StoreProblem::kUnavailable)});
    });
  }
  client_->PutObjectIfAbsentOn(*multi, picture.id, BodyOf(picture), MimeTypeOf(picture.format),
                               picture.sha256Hex,
                               [done = std::move(done)](const S3Result<S3PutOutcome>& put) {
                                 if (!put) return done({StoreErrorOf(put.failure())});
                                 done({});
                               });
}

CurlMultiDriver* S3Store::multiFor(TransferLoop& loop) {
  std::lock_guard lock(multisMutex_);
  if (stopping_) return nullptr;
  std::unique_ptr<CurlMultiDriver>& multi = multis_[&loop];
  if (!multi) multi = std::make_unique<CurlMultiDriver>(loop, client_->config().maxConnections);
  return multi.get();
}

RequestHandler::Start S3Store::serve(const RequestHead& head, const std::string& id,
                                     PictureFormat format) {
  if (redirect_) return redirect(head, id, format);
  if (head.loop != nullptr && head.method == "GET" && !head.field("Range")) {
    return std::make_unique<DeferredReply>(
        [this, loop = head.loop, id, format](std::function<void(Reply)> answer) {
          CurlMultiDriver* multi = multiFor(*loop);
          if (multi == nullptr) return answer(TextReply(503, "the host is stopping\n"));
          fetchOnLoop(*multi, id, format, std::move(answer));
        });
  }
  // The head is copied: the connection reuses its own for the next request.
  return std::make_unique<DeferredReply>(
      [this, head, id, format](std::function<void(Reply)> answer) {
        serving_.post([this, head, id, format, answer = std::move(answer)] {
          if (stopping_) return answer(TextReply(503, "the host is stopping\n"));
          fetch(head, id, format, answer);
        });
      });
}

Reply S3Store::redirect(const RequestHead& head, const std::string& id, PictureFormat format) {
  const auto now = std::chrono::system_clock::now();
  const auto signedAt = std::chrono::floor<std::chrono::hours>(now);
  // The store answers with the type the host would give, whatever the
  // object was stored with, and shows the picture rather than offering it
  // for download. Its nosniff cannot be asked for: S3 has no such override.
  const S3ResponseOverrides overrides{.contentType = std::string(MimeTypeOf(format)),
                                      .contentDisposition = "inline"};
  const S3Result<std::string> url = client_->PresignGet(
      id, std::chrono::duration_cast<std::chrono::seconds>(kPresignedLife), signedAt, overrides);
  if (!url) return failed(id, url.failure());
  const auto keep = std::chrono::duration_cast<std::chrono::seconds>(signedAt + kPresignedLife -
                                                                     kRedirectMargin - now);
  Reply reply = TextReply(307, "the picture is at " + url.value() + "\n");
  reply.headers.emplace_back("Location", url.value());
  reply.headers.emplace_back(
      "Cache-Control", "public, max-age=" + std::to_string(std::max<long long>(0, keep.count())));
  reply.headOnly = head.method == "HEAD";
  return reply;
}

Reply S3Store::failed(const std::string& id, const S3Failure& failure) const {
  std::fprintf(stderr, "velmora-host: cannot serve %s: %s\n", id.c_str(),
               DescribeS3Failure(failure).c_str());
  return ProblemOf(failure) == StoreProblem::kUnavailable
             ? TextReply(503, "the picture store does not answer; try again later\n")
             : TextReply(502, "the picture store refused the host\n");
}

StoreHealthReport S3Store::health() {
  // Uploads pass through the spool folder on their way to the bucket.
  if (!FolderTakesFiles(spool_)) {
    return {false, "cannot write in the folder for incoming uploads " + spool_.string() + ": " +
                       std::generic_category().message(errno)};
  }
  const S3Result<S3Done> done = probe_->CheckHealth();
  if (!done) return {false, DescribeS3Failure(done.failure())};
  return {};
}

PictureRead S3Store::readPicture(const std::string& id, std::uint64_t limit) {
  std::string bytes;
  S3GetSinks sinks;
  sinks.onHead = [](const S3GetReply& got) { return got.status == 200; };
  sinks.onBody = [&bytes, limit](std::string_view piece) {
    if (bytes.size() + piece.size() > limit) return false;
    bytes.append(piece);
    return true;
  };
  const S3Result<S3GetReply> got = client_->GetObject(id, {}, sinks);
  if (got.notFound()) return {std::nullopt, true};
  if (!got) {
    if (got.failure().kind == S3FailureKind::kStopped) return {std::nullopt, true};
    std::fprintf(stderr, "velmora-host: cannot read %s for a reduced copy: %s\n", id.c_str(),
                 DescribeS3Failure(got.failure()).c_str());
    return {};
  }
  return {std::move(bytes), false};
}

std::optional<std::string> S3Store::readCopy(const std::string& name) {
  PictureRead read = readPicture("sizes/" + name, 64ull * 1024 * 1024);
  return std::move(read.bytes);
}

void S3Store::keepCopy(const std::string& name, std::string_view bytes, std::string_view type) {
  const S3Result<S3PutOutcome> put = client_->PutObjectIfAbsent("sizes/" + name, bytes, type, {});
  if (!put) {
    // Made again at the next request.
    std::fprintf(stderr, "velmora-host: cannot keep the reduced copy %s: %s\n", name.c_str(),
                 DescribeS3Failure(put.failure()).c_str());
  }
}

void S3Store::stop() {
  {
    std::lock_guard lock(multisMutex_);
    stopping_ = true;
  }
  serving_.drain();
  // Called once the loops have stopped: the transfers still on them end
  // here, before the loops go away.
  std::unordered_map<TransferLoop*, std::unique_ptr<CurlMultiDriver>> ended;
  {
    std::lock_guard lock(multisMutex_);
    ended.swap(multis_);
  }
}

}  // namespace velmora::host
