#include "http/fetch_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "http/curl_defaults.h"
#include "http/curl_failure.h"
#include "http/curl_handles.h"
#include "http/redirect_rules.h"

namespace velmora {

namespace {

constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// A declared length only sizes the first reservation; a lying server cannot
// make us reserve more than this up front (the body itself has no limit).
constexpr curl_off_t kMaxReserve = 64 * 1024 * 1024;

// The process-long root of every fetch: one share object holding the DNS
// cache and the TLS sessions, so that repeated clicks on links of the same
// host skip the lookup and the full handshake. Connections themselves are
// not shared: libcurl does not support that across concurrent threads, and
// HTTP/1.0 closes them anyway.
class FetchRoot {
 public:
  FetchRoot() : share_(CurlShareInit()) {
    if (!share_) return;
    CurlShareSetOpt(share_.get(), CURLSHOPT_USERDATA, this);
    CurlShareSetOpt(share_.get(), CURLSHOPT_LOCKFUNC, &FetchRoot::Lock);
    CurlShareSetOpt(share_.get(), CURLSHOPT_UNLOCKFUNC, &FetchRoot::Unlock);
    CurlShareSetOpt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    CurlShareSetOpt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  FetchRoot(const FetchRoot&) = delete;
  FetchRoot& operator=(const FetchRoot&) = delete;

  CURLSH* share() const { return share_.get(); }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<FetchRoot*>(self)->locks_[static_cast<std::size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<FetchRoot*>(self)->locks_[static_cast<std::size_t>(data)].unlock();
  }

  CurlShare share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

FetchRoot& Root() {
  // Opened by the first fetch and never closed: a fetch may still be running
  // on a background thread while the process exits.
  static FetchRoot* root = new FetchRoot;
  return *root;
}

struct Download {
  CURL* easy;
  ByteSet body;
  bool sized = false;
  bool overflowed = false;
  const FetchOptions* options;
  bool abandoned = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  const std::size_t length = size * count;
  if (length > kFetchLimit - std::min(kFetchLimit, download->body.size())) {
    download->overflowed = true;
    return 0;
  }
  try {
    if (!download->sized) {
      download->sized = true;
      curl_off_t declared = -1;
      if (CurlEasyGetInfo(download->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) ==
              CURLE_OK &&
          declared > 0)
        download->body.reserve(static_cast<std::size_t>(std::min(declared, kMaxReserve)));
    }
    download->body.insert(download->body.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    return 0;  // ends the transfer; what was read so far is kept
  }
  return length;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* download = static_cast<Download*>(user);
  if (download->options->stillWanted && !download->options->stillWanted()) {
    download->abandoned = true;
    return 1;  // ends the transfer at once
  }
  return 0;
}

bool IsHttpUrl(std::string_view url) {
  auto startsWith = [url](std::string_view scheme) {
    return url.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
             return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace

ByteSet FetchUrl(const Text& url, const FetchOptions& options) {
  std::string_view target = url.view();
  target = target.substr(0, target.find('#'));
  // libcurl would guess a scheme for "host/path"; only a URL that says http
  // or https is fetched.
  const auto tell = [&options](std::string why) {
    if (options.why != nullptr) *options.why = std::move(why);
  };
  if (target.empty() || !IsHttpUrl(target)) {
    tell("not an http or https link");
    return {};
  }
  std::string address(target);

  // The list is declared first so that it outlives the handle using it.
  CurlList headers(CurlSlistAppend(nullptr, "Accept: */*"));
  if (!headers) return {};
  CurlEasy easy(CurlEasyInit());
  if (!easy) return {};
  Download download{easy.get(), {}, false, false, &options};

  CURL* handle = easy.get();
  FetchRoot& root = Root();
  if (root.share() != nullptr) CurlEasySetOpt(handle, CURLOPT_SHARE, root.share());
  ApplySafeDefaults(handle);
  // Redirects are followed below, hop by hop, so that a hop from https down
  // to http can be refused; curl's own following knows no such rule.
  CurlEasySetOpt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  CurlEasySetOpt(handle, CURLOPT_HTTPGET, 1L);
  CurlEasySetOpt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  // Replaces libcurl's own Accept line, so exactly one is sent.
  CurlEasySetOpt(handle, CURLOPT_HTTPHEADER, headers.get());
  CurlEasySetOpt(handle, CURLOPT_USERAGENT, kAgent);
  CurlEasySetOpt(handle, CURLOPT_WRITEFUNCTION, &OnBody);
  CurlEasySetOpt(handle, CURLOPT_WRITEDATA, &download);
  CurlEasySetOpt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kFetchLimit));
  CurlEasySetOpt(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  CurlEasySetOpt(handle, CURLOPT_XFERINFODATA, &download);
  CurlEasySetOpt(handle, CURLOPT_NOPROGRESS, 0L);

  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  for (int hop = 0;; ++hop) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        giveUp - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      tell(CurlFailureWords(CURLE_OPERATION_TIMEDOUT));
      break;
    }
    CurlEasySetOpt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    CurlEasySetOpt(handle, CURLOPT_URL, address.c_str());
    TrustForHop(handle, address);
    download.body.clear();
    download.sized = false;

    // A failed transfer keeps what it read, unless a limit of ours ended it.
    const CURLcode code = CurlEasyPerform(handle);
    if (download.abandoned) return {};
    if (download.overflowed || code == CURLE_FILESIZE_EXCEEDED) {
      tell("the picture is larger than " + std::to_string(kFetchLimit / (1024 * 1024)) + " MiB");
      return {};
    }
    if (code != CURLE_OK) {
      tell(CurlFailureWords(code));
      break;
    }
    long status = 0;
    CurlEasyGetInfo(handle, CURLINFO_RESPONSE_CODE, &status);
    char* next = nullptr;
    if (hop == kMaxRedirects || !IsFollowedRedirect(status) ||
        CurlEasyGetInfo(handle, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr ||
        !MayRedirect(address, next)) {
      if (status < 200 || status > 299) tell("the host answered " + std::to_string(status));
      break;
    }
    address = next;
  }
  return std::move(download.body);
}

}  // namespace velmora
