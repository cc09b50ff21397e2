#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace velmora::testing {

// A tinyproxy of its own on a free loopback port, running in the foreground
// as a child of the test. The constructor returns once the proxy accepts
// connections (or throws with its log); the destructor stops it.
class TinyProxy final {
 public:
  TinyProxy();
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  // "127.0.0.1:PORT"
  std::string address() const;
  // What the proxy logged so far.
  std::string log() const;

 private:
  void waitUntilListening();

  TempDir scratch_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace velmora::testing
