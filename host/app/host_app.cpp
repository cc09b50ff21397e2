#include "host/app/host_app.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include "host/app/data_lock.h"
#include "host/app/store_setup.h"
#include "host/ingest/upload_listener.h"
#include "host/ingest/upload_tokens.h"
#include "host/serve/picture_listener.h"
#include "host/server/http_server.h"
#include "host/sizes/size_maker.h"
#include "host/store/picture_store.h"
#include "host/store/spool_files.h"
#include "host/store/store_health.h"
#include "host/store/sweeper.h"
#include "host/tls/certificates.h"

namespace velmora::host {

namespace {

void Announce(const HostOptions& options, int uploadPort, int picturePort, const TlsFiles& tls) {
  std::printf("upload http://%s\npictures https://%s\nca %s\n",
              options.upload.authority(uploadPort).c_str(),
              options.pictures.authority(picturePort).c_str(), tls.authority.c_str());
  std::fflush(stdout);
}

// Each connection is a descriptor; the soft default of 1024 would cap the
// host far below what one process can hold.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int RunHost(const HostOptions& options, const sigset_t& stopSignals) {
  try {
    RaiseDescriptorLimit();
    const std::unique_ptr<PictureStore> store = MakeStore(options);
    // Held until the host ends: a second host on this folder refuses to
    // start, and what a killed one left half-written can go.
    const DataLock lock(options.dataDir);
    RemoveTemporaries(store->spoolPlan().folder);
    // An operator's own certificate comes from a public authority or from a
    // chain file that includes it; either way the chain file is what to trust.
    const TlsFiles tls = options.certFile
                             ? TlsFiles{*options.certFile, *options.keyFile, *options.certFile}
                             : EnsureLocalCertificates(options.dataDir);
    UploadSettings settings;
    settings.maxSize = options.maxSize;
    settings.stripMetadata = !options.keepMetadata;
    if (options.tokenFile) settings.tokens = UploadTokens::FromFile(*options.tokenFile);
    settings.expiry = {options.maxExpire, options.defaultExpire};
    settings.perMinutePerToken = options.uploadsPerMinutePerToken;
    settings.perMinutePerAddress = options.uploadsPerMinutePerAddress;

    const std::unique_ptr<UploadRecords> records = MakeRecords(options, *store);
    StoreHealth health(*store);
    SizeMaker sizes(*store, options.maxSize);
    PictureListener pictures(*store, health, records.get(), &sizes);
    UploadListener uploads(*store, *records, health, std::move(settings));
    HttpServer server(options.limits);
    Sweeper sweeper(*records, options.sweepInterval);
    // The one order of stopping, however this scope ends: the loops stop
    // first; then the work for connections (probes, the records' work, the
    // store's transfers on the loops) ends, before the server that holds
    // them goes; the sweep under way ends; uploads being flushed to the
    // folder finish (their pictures are whole and named), and their
    // answers go nowhere.
    const struct Stopping {
      HttpServer& server;
      StoreHealth& health;
      Sweeper& sweeper;
      UploadRecords& records;
      PictureStore& store;
      SizeMaker& sizes;
      ~Stopping() {
        server.stop();
        health.stop();
        sweeper.stop();
        records.stop();
        sizes.stop();
        store.stop();
      }
    } stopping{server, health, sweeper, *records, *store, sizes};
    const int uploadPort = server.listen(options.upload, "upload", uploads, nullptr);
    const int picturePort = server.listen(options.pictures, "pictures", pictures, &tls);
    // Links name the picture port, which is known only now for port 0.
    uploads.setPublicBase(PublicBase(options, picturePort));
    uploads.setUploadBase(UploadBase(options, uploadPort));

    server.start(std::max(2u, std::thread::hardware_concurrency()));
    // A store that does not answer shows in the log at once, not at the
    // first probe; the host serves anyway and /healthz tells.
    health.prime();
    Announce(options, uploadPort, picturePort, tls);

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velmora-host: %s\n", error.what());
    return 1;
  }
}

}  // namespace velmora::host
