#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "host/store/s3_store.h"
#include "host/store/upload_records.h"

namespace velmora::host {

// How the sweep of a shared bucket is timed (see S3Records).
struct SweepTiming {
  // How often sweeps run; each interval of the clock is one turn, swept by
  // the one host that claims it.
  std::chrono::milliseconds interval{600'000};
  // The longest a sweep may take from writing its mark to sending the
  // DELETE of a picture's bytes; later, it lets the picture be.
  std::chrono::milliseconds markToDelete{5000};
  // The longest a DELETE may be under way; the request is cut off then.
  std::chrono::milliseconds deleteTime{5000};
  // How long a mark stays after its picture's bytes were deleted: an upload
  // that took longer than half of it checks the bytes again.
  std::chrono::milliseconds grace{600'000};

  // Timing for sweeps every `interval`: a quarter of it (from 1 s to 5 s)
  // for a DELETE, as much from mark to DELETE, and a grace of the
  // interval, at least four times both.
  static SweepTiming Every(std::chrono::milliseconds interval);
};

// The records of uploads as small objects beside the pictures in a bucket
// that several hosts share (the names of upload_reference.h under the
// bucket's prefix). No host can lock the others out of a bucket, so an
// upload and a sweep on different hosts agree through the objects alone.
//
// An upload: (1) stores the bytes (put-if-absent: they may be there
// already), (2) writes its record, (3) lists the picture's sweep marks,
// sweeping/<id>/. When (3) finds a mark, or (1)-(3) took longer than half
// the grace, it waits markToDelete + deleteTime and stores the bytes again
// (put-if-absent: nothing is written when they are there). Only then is it
// answered.
//
// A sweep, for a picture whose records it listed as none live: (a) writes a
// mark sweeping/<id>/<sweep id>, (b) lists the records again, and lets the
// picture be (removing its mark) when one is live, (c) sends the DELETE of
// the bytes only if (a) began less than markToDelete ago, with the request
// cut off after deleteTime, (d) removes the records it listed in (b), and
// the mark once the grace has passed (any sweeper removes a mark it did not
// write after twice the grace).
//
// Why no live picture is lost. Suppose a DELETE of the sweep above takes
// effect at d after an upload was answered, the upload's record written at
// r. Listings see every write that completed before them, so (b) ran before
// r (else it saw the record), and so did (a); d comes at most markToDelete
// + deleteTime after (a) began. The upload listed the marks at m, after r.
// If it saw the mark, it waited markToDelete + deleteTime after m and then
// stored the bytes again: after d, so they are there. If it did not, the
// mark was already gone at m; marks go no sooner than a grace after their
// deletion, so m - d > grace; and (1) began before d (had it begun after,
// it would have stored the bytes itself), so (1)-(3) took more than the
// grace, and the upload stored the bytes again after d all the same. Any
// later sweep lists after r and sees the record, live until it is deleted
// or expires. This rests on two things a store must give: a listing shows
// every object written before it began (S3's and Ceph's strong
// consistency), and a DELETE the host gave up on after deleteTime does not
// take effect later.
//
// Why no orphan outlives the next sweep: a deletion leaves a mark
// (.deleted) before it removes the record, so a picture whose last upload
// went still has records, none live, and the next sweep removes its bytes
// (unless an upload made it live again, see above).
//
// One host sweeps a turn: the first to write sweeper/turn-<n> (put-if-absent)
// for the turn's number n. Two sweeps at once (clocks far apart) are safe
// all the same, each with marks of its own; a sweep that dies anywhere
// leaves its mark, which only makes uploads of that picture take the long
// way until another sweeper removes it.
class S3Records final : public UploadRecords {
 public:
  S3Records(S3Store& store, SweepTiming timing);

  void keep(TransferLoop& loop, const ReceivedPicture& picture, const std::string& uploadId,
            const std::string& keyHashHex, std::function<void(KeepOutcome)> done) override;
  FoundUpload find(const std::string& pictureId, const std::string& uploadId) override;
  void remove(const std::string& pictureId, const std::string& uploadId) override;
  bool servable(const std::string& pictureId) override;
  // True for a picture found live within the last second (and not deleted
  // through this host since, nor expired); else it is listed again. So a
  // picture deleted through another host may be served here for up to a
  // second longer, and a burst of requests for one picture costs one LIST.
  std::optional<bool> servableAtOnce(const std::string& pictureId) override;
  int sweep() override;

 private:
  using Clock = std::chrono::steady_clock;

  // (2) and (3) of an upload, and the second put when it is needed.
  std::optional<StoreError> finishKeeping(const ReceivedPicture& picture,
                                          const std::string& uploadId,
                                          const std::string& keyHashHex, Clock::time_point began);
  bool claimTurn();
  // (a)-(d) for one picture; true when its bytes were deleted.
  bool sweepPicture(const std::string& pictureId);
  void removeOldMarks();

  S3Store& store_;
  // Uploads' records with the store's retries; the sweep, which can wait
  // for its next turn, with few and quick ones, so that a store that does
  // not answer holds up no stop of the host.
  S3Client& client_;
  std::unique_ptr<S3Client> sweepClient_;
  const SweepTiming timing_;
  const std::string sweeperId_;
  std::mutex livenessMutex_;
  std::map<std::string, Clock::time_point> liveUntil_;
  std::mutex marksMutex_;
  // This host's marks, and when each may go; others' marks, and when this
  // host first saw each.
  std::map<std::string, Clock::time_point> ownMarks_;
  std::map<std::string, Clock::time_point> othersMarks_;
};

}  // namespace velmora::host
