#include "host/ingest/deletion_route.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/ingest/deletion_page.h"
#include "host/ingest/upload_tokens.h"
#include "host/server/deferred_reply.h"
#include "host/server/listener.h"
#include "host/store/picture_id.h"

namespace velmora::host {

namespace {

constexpr std::size_t kKeyLength = 64;

struct Target {
  std::string pictureId;
  std::string uploadId;
  std::string key;
};

std::optional<Target> ParseTarget(const RequestHead& head) {
  const std::string_view rest = head.path().substr(kDeletionPath.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  Target target{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1)), {}};
  if (!ParsePictureId(target.pictureId) || !ExpiryOfUploadId(target.uploadId)) {
    return std::nullopt;
  }
  std::string_view query = head.query();
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.starts_with("key=")) target.key = DecodeQueryValue(pair.substr(4));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return target;
}

bool WellFormedKey(const std::string& key) {
  return key.size() == kKeyLength && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// How a request is answered: JSON for a program's DELETE, pages for a
// person's browser.
struct Answers {
  bool json;
  bool headOnly;

  Reply refuse(int status, const std::string& message) const {
    Reply reply;
    if (json) {
      reply.status = status;
      reply.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
      reply.body = JsonError(message);
    } else {
      reply = DeletionRefusalPage(status, message);
    }
    if (status == 503) reply.headers.emplace_back("Retry-After", "5");
    reply.headOnly = headOnly;
    return reply;
  }
};

Reply Deleted(const Answers& answers, const std::string& pictureId) {
  if (!answers.json) return DeletionDonePage(pictureId);
  Reply reply;
  reply.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  nlohmann::ordered_json body;
  body["deleted"] = pictureId;
  reply.body = body.dump() + "\n";
  return reply;
}

Reply StoreFailed(const Answers& answers, const StoreError& error) {
  std::fprintf(stderr, "velmora-host: deletion: %s\n", error.what());
  if (error.problem() == StoreProblem::kRefused) {
    return answers.refuse(502, "the picture store refused the host");
  }
  return answers.refuse(503, "the records cannot be reached; try again later");
}

}  // namespace

std::string DeletionTarget(const std::string& pictureId, const std::string& uploadId,
                           const std::string& key) {
  return std::string(kDeletionPath) + pictureId + "/" + uploadId + "?key=" + key;
}

RequestHandler::Start DeletionRoute::start(const RequestHead& head) {
  const bool show = head.method == "GET" || head.method == "HEAD";
  const bool remove = head.method == "DELETE" || head.method == "POST";
  const Answers answers{head.method == "DELETE", head.method == "HEAD"};
  if (!show && !remove) {
    Reply reply = answers.refuse(405, "a deletion link takes GET, POST or DELETE");
    reply.headers.emplace_back("Allow", "GET, HEAD, POST, DELETE");
    return reply;
  }
  std::optional<Target> target = ParseTarget(head);
  if (!target) return answers.refuse(404, "no such upload");
  // A key that cannot be one is refused without asking the records.
  if (!WellFormedKey(target->key)) return answers.refuse(403, "this is not the upload's key");
  return std::make_unique<DeferredReply>(
      [this, target = std::move(*target), answers, remove](std::function<void(Reply)> answer) {
        records_.run([this, target, answers, remove, answer = std::move(answer)] {
          try {
            const FoundUpload found = records_.find(target.pictureId, target.uploadId);
            if (found.state == UploadState::kExpired) {
              return answer(answers.refuse(404, "this upload has expired"));
            }
            if (found.state == UploadState::kGone) {
              return answer(answers.refuse(404, "no such upload; it may be deleted already"));
            }
            if (!DeletionKeyMatches(target.key, found.keyHashHex)) {
              return answer(answers.refuse(403, "this is not the upload's key"));
            }
            if (!remove) {
              Reply page = DeletionQuestionPage(target.pictureId, target.key);
              page.headOnly = answers.headOnly;
              return answer(std::move(page));
            }
            records_.remove(target.pictureId, target.uploadId);
            answer(Deleted(answers, target.pictureId));
          } catch (const StoreError& error) {
            answer(StoreFailed(answers, error));
          }
        });
      });
}

}  // namespace velmora::host
