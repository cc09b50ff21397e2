#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/app/data_dir.h"
#include "host/app/host_app.h"
#include "host/app/options.h"
#include "host/app/uploader_config.h"

int main(int argc, char** argv) {
  using namespace velmora::host;

  // Blocked before any thread exists, so every thread inherits the mask and
  // the host's own wait is the only place these signals land.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that hangs up mid-reply must not end the host.
  signal(SIGPIPE, SIG_IGN);

  HostOptions options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), DefaultDataDir());
  } catch (const OptionError& error) {
    std::fprintf(stderr, "velmora-host: %s\nTry 'velmora-host --help'.\n", error.what());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.uploaderConfig) {
    // Pictures seen from outside, uploads only from this machine: most
    // likely the proxy's upload address was forgotten.
    if (options.publicUrl && !options.publicUploadUrl) {
      std::fprintf(stderr,
                   "velmora-host: the configuration posts to the upload listener itself (%s); "
                   "give --public-upload-url for uploaders that reach it through a proxy\n",
                   UploadBase(options, options.upload.port).c_str());
    }
    std::fputs(UploaderConfig(*options.uploaderConfig, options).c_str(), stdout);
    return 0;
  }
  return RunHost(options, stopSignals);
}
