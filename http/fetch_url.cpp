#include "http/fetch_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <string_view>

#include "http/curl_defaults.h"
#include "http/curl_handles.h"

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
  FetchRoot() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &FetchRoot::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &FetchRoot::Unlock);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~FetchRoot() {
    if (share_ != nullptr) curl_share_cleanup(share_);
  }
  FetchRoot(const FetchRoot&) = delete;
  FetchRoot& operator=(const FetchRoot&) = delete;

  CURLSH* share() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<FetchRoot*>(self)->locks_[static_cast<std::size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<FetchRoot*>(self)->locks_[static_cast<std::size_t>(data)].unlock();
  }

  CURLSH* share_;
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
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  const std::size_t length = size * count;
  try {
    if (!download->sized) {
      download->sized = true;
      curl_off_t declared = -1;
      if (curl_easy_getinfo(download->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) ==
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

ByteSet FetchUrl(const Text& url) {
  std::string_view target = url.view();
  target = target.substr(0, target.find('#'));
  // libcurl would guess a scheme for "host/path"; only a URL that says http
  // or https is fetched.
  if (target.empty() || !IsHttpUrl(target)) return {};
  const std::string address(target);

  // The list is declared first so that it outlives the handle using it.
  CurlList headers(curl_slist_append(nullptr, "Accept: */*"));
  if (!headers) return {};
  CurlEasy easy(curl_easy_init());
  if (!easy) return {};
  Download download{easy.get(), {}, false};

  CURL* handle = easy.get();
  FetchRoot& root = Root();
  if (root.share() != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, root.share());
  // curl follows the redirects itself, and an http link may lead to https.
  ApplySafeDefaults(handle, TlsUse::kPossible);
  curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  // Replaces libcurl's own Accept line, so exactly one is sent.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kAgent);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);

  // The outcome is not looked at: a failed transfer keeps what it read.
  curl_easy_perform(handle);
  return std::move(download.body);
}

}  // namespace velmora
