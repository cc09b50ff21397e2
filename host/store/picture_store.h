#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/server/exchange.h"
#include "host/store/spool_memory.h"
#include "picture/picture_format.h"

namespace velmora::host {

// Why a store could not do what was asked, for the status of the reply.
enum class StoreProblem {
  kLocal,        // this machine's disk or folder: 500
  kUnavailable,  // the object store does not answer or fails: 503
  kRefused,      // the object store refuses the host (credentials, rights): 502
};

class StoreError : public std::runtime_error {
 public:
  explicit StoreError(const std::string& what, StoreProblem problem = StoreProblem::kLocal)
      : std::runtime_error(what), problem_(problem) {}
  StoreProblem problem() const { return problem_; }

 private:
  StoreProblem problem_;
};

// A whole, checked upload in its temporary file (or, for a store that
// allows it, in memory), named and ready to keep.
struct ReceivedPicture {
  std::string id;
  std::string sha256Hex;
  PictureFormat format = PictureFormat::Unknown;
  std::uint64_t size = 0;
  int fd = -1;  // the temporary file, open for reading and writing; -1 when in memory
  std::filesystem::path path;
  std::string_view bytes;  // the whole picture when it is held in memory
  bool inMemory() const { return fd < 0; }
};

// Whether a store can take and give pictures; `problem` in words when not.
struct StoreHealthReport {
  bool ok = true;
  std::string problem;
};

// Where pictures live: the data folder of this host, or a bucket of an
// object store that several hosts share. Safe from any thread.
class PictureStore {
 public:
  virtual ~PictureStore() = default;

  // The folder that uploads on their way in are written to; only this host
  // writes there, and its leftovers may go at start-up.
  virtual const std::filesystem::path& spoolFolder() const = 0;

  // Whether keep() needs the temporary file's name, to move the file into
  // place. A store that only reads the file gets one without a name, which
  // costs no name to make or remove and which no crash can leave behind.
  virtual bool keepsByName() const { return true; }
  // Where small uploads may wait in memory instead of in a file, for a
  // store that never needs the file; null when they may not.
  virtual SpoolMemory* spoolMemory() { return nullptr; }

  // Makes the picture visible under its identifier, unless it is there
  // already. Blocks on the disk or the network; throws StoreError. True
  // when the temporary file itself became the stored picture (nothing is
  // left to remove).
  virtual bool keep(const ReceivedPicture& picture) = 0;
  // True when keep() has lately returned in well under a millisecond, so a
  // thread that serves connections may call it itself instead of handing it
  // to a thread that may block.
  virtual bool keepsQuickly() const { return false; }
  // Whether keepOnLoop() may be used: keeping the picture without a thread
  // that waits, driven by the loop of the connection that sent it.
  virtual bool keepsOnLoop() const { return false; }
  // keep() for such a store, started on `loop`: `done` runs there later
  // with nothing, or with the reason the picture was not kept. The
  // picture's file (or its bytes in memory) stays until then.
  virtual void keepOnLoop(TransferLoop& loop, const ReceivedPicture& picture,
                          std::function<void(std::optional<StoreError>)> done) {
    (void)picture;
    loop.post([done = std::move(done)] {
      done(StoreError("this store keeps pictures only from a thread"));
    });
  }

  // The answer to GET or HEAD /large/<id> for a valid identifier: a reply
  // at once, or an exchange that answers once the store has.
  virtual RequestHandler::Start serve(const RequestHead& head, const std::string& id,
                                      PictureFormat format) = 0;

  // Asks the store whether it works now. Blocks; callers keep the answer
  // for a while rather than ask for every probe.
  virtual StoreHealthReport health() = 0;

  // Ends the work still running for connections, before the server that
  // holds them goes away.
  virtual void stop() {}
};

}  // namespace velmora::host
