#include "host/store/s3_records.h"

#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <thread>

#include "host/store/picture_id.h"

namespace velmora::host {

namespace {

constexpr std::string_view kMarksFolder = "sweeping/";
constexpr std::string_view kTurnsFolder = "sweeper/";
constexpr std::string_view kTurnPrefix = "turn-";
// Uploads that may finish their records at once; a few of them may be
// waiting out a sweep.
constexpr unsigned kRecordThreads = 8;
// How long a picture found live is taken to be so without a new LIST, and
// how many such answers are kept.
constexpr std::chrono::seconds kLivenessKept{1};
constexpr std::size_t kLivenessEntries = 10000;

StoreError ErrorOf(const S3Failure& failure) {
  const StoreProblem problem =
      failure.kind == S3FailureKind::kRefused || failure.kind == S3FailureKind::kSetup
          ? StoreProblem::kRefused
          : StoreProblem::kUnavailable;
  return StoreError(DescribeS3Failure(failure), problem);
}

template <typename T>
T Checked(S3Result<T> result) {
  if (!result) throw ErrorOf(result.failure());
  return std::move(result).value();
}

std::string SweeperId() {
  unsigned char random[8] = {};
  RAND_bytes(random, sizeof random);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char byte : random) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0xf];
  }
  return id;
}

// The names under `folder` of the listed keys that are there.
std::vector<std::string> NamesUnder(const std::vector<std::string>& keys,
                                    const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& key : keys) {
    if (key.starts_with(folder)) names.push_back(key.substr(folder.size()));
  }
  return names;
}

void Log(const std::string& what) { std::fprintf(stderr, "velmora-host: %s\n", what.c_str()); }

}  // namespace

SweepTiming SweepTiming::Every(std::chrono::milliseconds interval) {
  using std::chrono::milliseconds;
  SweepTiming timing;
  timing.interval = interval;
  timing.deleteTime =
      std::clamp<milliseconds>(interval / 4, milliseconds(1000), milliseconds(5000));
  timing.markToDelete = timing.deleteTime;
  timing.grace = std::max<milliseconds>(interval, 4 * (timing.markToDelete + timing.deleteTime));
  return timing;
}

S3Records::S3Records(S3Store& store, SweepTiming timing)
    : UploadRecords(kRecordThreads),
      store_(store),
      client_(store.client()),
      timing_(timing),
      sweeperId_(SweeperId()) {
  S3Config quick = client_.config();
  quick.maxConnections = 2;
  quick.maxAttempts = 2;
  quick.connectTimeout = std::chrono::milliseconds(2000);
  quick.lowSpeedTime = std::chrono::seconds(5);
  S3Result<std::unique_ptr<S3Client>> made = S3Client::Create(std::move(quick));
  if (!made) throw ErrorOf(made.failure());
  sweepClient_ = std::move(made).value();
}

void S3Records::keep(TransferLoop& loop, const ReceivedPicture& picture,
                     const std::string& uploadId, const std::string& keyHashHex,
                     std::function<void(KeepOutcome)> done) {
  const Clock::time_point began = Clock::now();
  store_.keep(loop, picture,
              [this, picture, uploadId, keyHashHex, began,
               done = std::move(done)](KeepOutcome outcome) mutable {
                if (!outcome.kept()) return done(std::move(outcome));
                run([this, picture, uploadId, keyHashHex, began, done = std::move(done)] {
                  KeepOutcome kept;
                  kept.refusal = finishKeeping(picture, uploadId, keyHashHex, began);
                  if (kept.refusal)
                    Log("upload not recorded: " + std::string(kept.refusal->what()));
                  done(std::move(kept));
                });
              });
}

std::optional<StoreError> S3Records::finishKeeping(const ReceivedPicture& picture,
                                                   const std::string& uploadId,
                                                   const std::string& keyHashHex,
                                                   Clock::time_point began) {
  const S3Result<S3Done> recorded =
      client_.PutSmallObject(ReferenceKey(picture.id, uploadId), keyHashHex + "\n");
  if (!recorded) return ErrorOf(recorded.failure());
  const S3Result<std::vector<std::string>> marks =
      client_.ListKeys(std::string(kMarksFolder) + picture.id + "/");
  // A listing that failed says nothing: the long way is the safe one.
  const bool sweepMayRace = !marks || !marks->empty() || Clock::now() - began > timing_.grace / 2;
  if (!sweepMayRace) return std::nullopt;
  Log("an upload of " + picture.id +
      (marks && !marks->empty() ? " met a sweep of it" : " was slow") +
      "; its bytes are stored again once any DELETE of a sweep is over");
  // Any DELETE of a sweep that did not see this record has taken effect
  // (or never will) once this has passed.
  std::this_thread::sleep_for(timing_.markToDelete + timing_.deleteTime);
  const S3PutSource source =
      picture.inMemory() ? S3PutSource(picture.bytes) : S3PutSource(picture.fd);
  const S3Result<S3PutOutcome> again =
      client_.PutObjectIfAbsent(picture.id, source, MimeTypeOf(picture.format), picture.sha256Hex);
  if (!again) return ErrorOf(again.failure());
  return std::nullopt;
}

FoundUpload S3Records::find(const std::string& pictureId, const std::string& uploadId) {
  const std::optional<UnixSeconds> expires = ExpiryOfUploadId(uploadId);
  if (!ParsePictureId(pictureId) || !expires) return {};
  const std::optional<std::string> record =
      Checked(client_.GetSmallObject(ReferenceKey(pictureId, uploadId), 1024));
  if (!record) return {};
  const std::optional<std::string> deleted =
      Checked(client_.GetSmallObject(DeletedMarkKey(pictureId, uploadId), 1024));
  if (deleted) return {};
  FoundUpload found;
  if (*expires != 0 && *expires <= UnixNow()) {
    found.state = UploadState::kExpired;
    return found;
  }
  found.state = UploadState::kLive;
  found.keyHashHex = *record;
  while (!found.keyHashHex.empty() && found.keyHashHex.back() == '\n') found.keyHashHex.pop_back();
  return found;
}

void S3Records::remove(const std::string& pictureId, const std::string& uploadId) {
  if (!ParsePictureId(pictureId) || !ExpiryOfUploadId(uploadId)) return;
  {
    std::lock_guard lock(livenessMutex_);
    liveUntil_.erase(pictureId);
  }
  // The mark first, so that the picture never seems never to have had
  // records while its bytes are there.
  Checked(client_.PutSmallObject(DeletedMarkKey(pictureId, uploadId), ""));
  Checked(client_.DeleteObject(ReferenceKey(pictureId, uploadId)));
}

bool S3Records::servable(const std::string& pictureId) {
  const std::string folder = ReferencesOf(pictureId);
  const std::vector<std::string> keys = Checked(client_.ListKeys(folder));
  const UnixSeconds now = UnixNow();
  const ReferenceCensus census = CountReferences(NamesUnder(keys, folder), now);
  if (census.live) {
    Clock::duration holds = kLivenessKept;
    if (census.liveUntil != 0) {
      holds = std::min<Clock::duration>(holds, std::chrono::seconds(census.liveUntil - now));
    }
    std::lock_guard lock(livenessMutex_);
    if (liveUntil_.size() >= kLivenessEntries) {
      std::erase_if(liveUntil_,
                    [now = Clock::now()](const auto& entry) { return entry.second <= now; });
      if (liveUntil_.size() >= kLivenessEntries) liveUntil_.clear();
    }
    liveUntil_[pictureId] = Clock::now() + holds;
  }
  return Servable(census);
}

std::optional<bool> S3Records::servableAtOnce(const std::string& pictureId) {
  std::lock_guard lock(livenessMutex_);
  const auto found = liveUntil_.find(pictureId);
  if (found == liveUntil_.end() || found->second <= Clock::now()) return std::nullopt;
  return true;
}

bool S3Records::claimTurn() {
  const std::int64_t seconds = std::max<std::int64_t>(
      1, std::chrono::duration_cast<std::chrono::seconds>(timing_.interval).count());
  const std::int64_t turn = UnixNow() / seconds;
  const std::string key =
      std::string(kTurnsFolder) + std::string(kTurnPrefix) + std::to_string(turn);
  if (!Checked(sweepClient_->PutSmallObjectIfAbsent(key, sweeperId_ + "\n")).written) return false;
  // The turns before the last one are over.
  const std::string turns = std::string(kTurnsFolder) + std::string(kTurnPrefix);
  for (const std::string& old : Checked(sweepClient_->ListKeys(turns))) {
    std::int64_t number = 0;
    const char* first = old.data() + std::min(old.size(), turns.size());
    const auto [end, error] = std::from_chars(first, old.data() + old.size(), number);
    if (error == std::errc() && number < turn - 1) (void)sweepClient_->DeleteObject(old);
  }
  return true;
}

int S3Records::sweep() {
  try {
    if (!claimTurn()) return -1;
    const std::vector<std::string> keys = Checked(sweepClient_->ListKeys(kReferencesFolder));
    std::map<std::string, std::vector<std::string>> byPicture;
    for (const std::string& key : keys) {
      const std::string_view rest = std::string_view(key).substr(kReferencesFolder.size());
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      byPicture[std::string(rest.substr(0, slash))].emplace_back(rest.substr(slash + 1));
    }
    int removed = 0;
    const UnixSeconds now = UnixNow();
    for (const auto& [pictureId, names] : byPicture) {
      if (halted()) break;
      if (!ParsePictureId(pictureId) || CountReferences(names, now).live) continue;
      try {
        removed += sweepPicture(pictureId) ? 1 : 0;
      } catch (const StoreError& error) {
        Log("sweep: " + std::string(error.what()));
      }
    }
    removeOldMarks();
    return removed;
  } catch (const StoreError& error) {
    Log("sweep: " + std::string(error.what()));
    return 0;
  }
}

bool S3Records::sweepPicture(const std::string& pictureId) {
  const std::string mark = std::string(kMarksFolder) + pictureId + "/" + sweeperId_;
  const Clock::time_point began = Clock::now();
  Checked(sweepClient_->PutSmallObject(mark, ""));
  auto letBe = [&] {
    (void)sweepClient_->DeleteObject(mark);
    return false;
  };
  const std::string folder = ReferencesOf(pictureId);
  const S3Result<std::vector<std::string>> listed = sweepClient_->ListKeys(folder);
  if (!listed) return letBe();
  const std::vector<std::string> names = NamesUnder(listed.value(), folder);
  if (CountReferences(names, UnixNow()).live) return letBe();
  if (Clock::now() - began >= timing_.markToDelete) return letBe();
  const S3Result<S3Done> deleted = sweepClient_->DeleteObject(pictureId, timing_.deleteTime);
  {
    // Kept even when the DELETE failed: it may have been carried out.
    std::lock_guard lock(marksMutex_);
    ownMarks_[mark] = Clock::now() + timing_.grace;
  }
  if (!deleted) {
    Log("sweep: " + DescribeS3Failure(deleted.failure()));
    return false;
  }
  for (const std::string& name : names) (void)sweepClient_->DeleteObject(folder + name);
  return true;
}

void S3Records::removeOldMarks() {
  const S3Result<std::vector<std::string>> marks = sweepClient_->ListKeys(kMarksFolder);
  if (!marks) return;
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(marksMutex_);
  std::set<std::string> present(marks->begin(), marks->end());
  for (const std::string& mark : present) {
    if (const auto own = ownMarks_.find(mark); own != ownMarks_.end()) {
      if (own->second <= now && sweepClient_->DeleteObject(mark)) ownMarks_.erase(own);
      continue;
    }
    const auto [seen, fresh] = othersMarks_.emplace(mark, now);
    if (!fresh && now - seen->second >= 2 * timing_.grace && sweepClient_->DeleteObject(mark)) {
      othersMarks_.erase(seen);
    }
  }
  std::erase_if(othersMarks_, [&](const auto& entry) { return !present.contains(entry.first); });
  std::erase_if(ownMarks_, [&](const auto& entry) { return !present.contains(entry.first); });
}

}  // namespace velmora::host
