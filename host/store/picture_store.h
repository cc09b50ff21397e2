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

// How uploads wait for a store until they are whole, as the store wants
// them: in files of its spool folder, named (for a store that renames the
// file into place) or without a name (for one that only reads it back, so
// no crash can leave one behind), and, where the store allows it, small
// ones in memory instead.
struct SpoolPlan {
  std::filesystem::path folder;
  bool named = true;
  SpoolMemory* memory = nullptr;  // null: every upload waits in a file
};

// What became of a picture handed to the store: kept, or why not. When the
// store took the temporary file itself as the stored picture, nothing is
// left to remove (and its old name may soon be another upload's).
struct KeepOutcome {
  std::optional<StoreError> refusal;
  bool tookFile = false;

  bool kept() const { return !refusal; }
};

// A stored picture read whole, for work on its pixels.
struct PictureRead {
  std::optional<std::string> bytes;
  bool missing = false;  // no such picture (or larger than asked)
};

// Where pictures live: the data folder of this host, or a bucket of an
// object store that several hosts share. Safe from any thread.
class PictureStore {
 public:
  virtual ~PictureStore() = default;

  virtual SpoolPlan spoolPlan() = 0;

  // Makes the picture visible under its identifier, unless it is there
  // already. The store decides how: at once, on a thread of its own that
  // may wait for the disk, or as a transfer driven by `loop`, the event
  // loop of the connection that sent the picture. `done` runs once, on
  // that loop or a thread of the store's, possibly before keep() returns;
  // the picture's file (or its bytes in memory) must stay until then.
  virtual void keep(TransferLoop& loop, const ReceivedPicture& picture,
                    std::function<void(KeepOutcome)> done) = 0;

  // The answer to GET or HEAD /large/<id> for a valid identifier: a reply
  // at once, or an exchange that answers once the store has.
  virtual RequestHandler::Start serve(const RequestHead& head, const std::string& id,
                                      PictureFormat format) = 0;

  // Reduced copies (host/sizes): the picture whole, when it holds at most
  // `limit` bytes; a copy kept under `name`, and keeping one. They block:
  // callers are threads of their own. A store that keeps no copies reads
  // none and forgets the ones it is given.
  virtual PictureRead readPicture(const std::string& /*id*/, std::uint64_t /*limit*/) {
    return {std::nullopt, true};
  }
  virtual std::optional<std::string> readCopy(const std::string& /*name*/) { return std::nullopt; }
  virtual void keepCopy(const std::string& /*name*/, std::string_view /*bytes*/,
                        std::string_view /*type*/) {}

  // Asks the store whether it works now. Blocks; callers keep the answer
  // for a while rather than ask for every probe.
  virtual StoreHealthReport health() = 0;

  // Told when writing an upload into the spool failed (the disk is full,
  // say), so that the store's health can tell.
  virtual void writeFailed(const std::string& /*problem*/) {}

  // Ends the work still running for connections, before the server that
  // holds them goes away.
  virtual void stop() {}
};

}  // namespace velmora::host
