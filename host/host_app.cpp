#include "host/host_app.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>

#include "host/certificates.h"
#include "host/picture_listener.h"
#include "host/picture_store.h"
#include "host/upload_listener.h"

namespace velmora::host {

namespace {

void Announce(const HostOptions& options, int uploadPort, int picturePort, const TlsFiles& tls) {
  std::printf("upload http://%s\npictures https://%s\nca %s\n",
              options.upload.authority(uploadPort).c_str(),
              options.pictures.authority(picturePort).c_str(), tls.authority.c_str());
  std::fflush(stdout);
}

}  // namespace

int RunHost(const HostOptions& options, const sigset_t& stopSignals) {
  try {
    const PictureStore store(options.dataDir);
    RemoveStaleTemporaries(store);
    // An operator's own certificate comes from a public authority or from a
    // chain file that includes it; either way the chain file is what to trust.
    const TlsFiles tls = options.certFile
                             ? TlsFiles{*options.certFile, *options.keyFile, *options.certFile}
                             : EnsureLocalCertificates(options.dataDir);

    UploadListener upload(store, options.maxSize);
    PictureListener pictures(store, tls);
    const int uploadPort = upload.bind(options.upload);
    const int picturePort = pictures.bind(options.pictures);

    std::atomic<bool> stopping = false;
    std::atomic<bool> failed = false;
    // A listener that ends on its own has failed; wake the signal wait so the
    // other one is stopped too.
    auto serve = [&](auto& listener) {
      const bool ok = listener.run();
      if (!stopping.load()) {
        if (!ok) failed = true;
        kill(getpid(), SIGTERM);
      }
    };
    std::thread uploadThread([&] { serve(upload); });
    std::thread pictureThread([&] { serve(pictures); });
    // Stopping a server that has not begun to accept does nothing, and its
    // thread would then serve on; scripts may signal as soon as they read the
    // announcement, so it waits until both accept (or one has failed).
    while (!(upload.running() && pictures.running()) && !failed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!failed) Announce(options, uploadPort, picturePort, tls);

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    stopping = true;
    upload.stop();
    pictures.stop();
    uploadThread.join();
    pictureThread.join();
    if (failed) {
      std::fprintf(stderr, "velmora-host: a listener stopped unexpectedly\n");
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velmora-host: %s\n", error.what());
    return 1;
  }
}

}  // namespace velmora::host
