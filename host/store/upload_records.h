#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "host/server/exchange.h"
#include "host/server/work_queue.h"
#include "host/store/picture_store.h"
#include "host/store/upload_reference.h"

namespace velmora::host {

// What the records say of one upload.
enum class UploadState {
  kLive,
  kExpired,
  kGone,  // never made, or deleted
};

struct FoundUpload {
  UploadState state = UploadState::kGone;
  std::string keyHashHex;  // set while the upload is live
};

// The records of uploads, kept where the pictures are, and the sweep that
// removes a picture's bytes once none of its uploads is live. Every call
// but keep() blocks on the disk or the object store and throws StoreError;
// run() hands such work to the records' own threads, never a connection's.
class UploadRecords {
 public:
  explicit UploadRecords(unsigned threads) : work_(threads) {}
  virtual ~UploadRecords() = default;
  UploadRecords(const UploadRecords&) = delete;
  UploadRecords& operator=(const UploadRecords&) = delete;

  // Keeps the picture through the store and the record of this upload
  // (its id and the hash of its deletion key), in the order that a sweep
  // running at the same time, on this host or another, cannot undo: `done`
  // says kept only when both are, and the bytes are there then. Like
  // PictureStore::keep, `done` runs once, on a loop or a thread of the
  // records, and the picture's file or bytes must stay until then.
  virtual void keep(TransferLoop& loop, const ReceivedPicture& picture, const std::string& uploadId,
                    const std::string& keyHashHex, std::function<void(KeepOutcome)> done) = 0;

  virtual FoundUpload find(const std::string& pictureId, const std::string& uploadId) = 0;
  // Marks the upload deleted, then removes its record. The picture's bytes
  // stay until the next sweep finds no live upload of it.
  virtual void remove(const std::string& pictureId, const std::string& uploadId) = 0;
  // Whether GET /large/<id> may serve the picture (see Servable).
  virtual bool servable(const std::string& pictureId) = 0;
  // The same, when it can be told without waiting (the data folder); else
  // nothing, and servable() is asked on a records thread.
  virtual std::optional<bool> servableAtOnce(const std::string& /*pictureId*/) {
    return std::nullopt;
  }

  // One pass: removes the bytes of every picture that has references and
  // none live, then those references. Only one sweeper at a time does
  // this on a store; a pass that finds another one at work does nothing.
  // Returns how many pictures it removed, or -1 when it was another's turn.
  virtual int sweep() = 0;

  void run(std::function<void()> work) { work_.post(std::move(work)); }
  // A sweep under way ends after the picture it is at.
  void halt() { halted_ = true; }
  // The work handed over finishes; later work runs on the caller's thread.
  void stop() {
    halt();
    work_.drain();
  }

 protected:
  bool halted() const { return halted_; }

 private:
  std::atomic<bool> halted_{false};
  WorkQueue work_;
};

}  // namespace velmora::host
