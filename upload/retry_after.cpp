#include "upload/retry_after.h"

#include <array>
#include <charconv>
#include <thread>
#include <vector>

#include "upload/reply_header.h"

namespace velmora {

namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Waits in short slices so that a stop is heard within a second.
bool SleepUnlessStopped(seconds delay, const StillWanted& stillWanted) {
  const auto until = std::chrono::steady_clock::now() + delay;
  for (;;) {
    if (stillWanted && !stillWanted()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(200)));
  }
}

std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == ',' || text[at] == '-' || text[at] == ':'))
      ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != ',' && text[at] != '-' &&
           text[at] != ':')
      ++at;
    if (at > start) tokens.push_back(text.substr(start, at - start));
  }
  return tokens;
}

std::optional<long> Number(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
    return std::nullopt;
  return value;
}

std::optional<int> Month(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (name == kMonths[i]) return i + 1;
  }
  return std::nullopt;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(long year, unsigned month, unsigned day) {
  year -= month <= 2;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<long>(dayOfEra) - 719468;
}

// The three forms HTTP dates take: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994".
std::optional<system_clock::time_point> HttpDate(std::string_view text) {
  const std::vector<std::string_view> t = Tokens(text);
  std::optional<long> day, year, hour, minute, second;
  std::optional<int> month;
  if (t.size() == 8 && t[7] == "GMT") {
    day = Number(t[1]);
    month = Month(t[2]);
    year = Number(t[3]);
    hour = Number(t[4]);
    minute = Number(t[5]);
    second = Number(t[6]);
    if (year && t[3].size() == 2) *year += *year < 70 ? 2000 : 1900;
  } else if (t.size() == 7) {
    month = Month(t[1]);
    day = Number(t[2]);
    hour = Number(t[3]);
    minute = Number(t[4]);
    second = Number(t[5]);
    year = Number(t[6]);
  }
  if (!day || !month || !year || !hour || !minute || !second || *day < 1 || *day > 31 ||
      *hour > 23 || *minute > 59 || *second > 60 || *year < 1970 || *year > 9999)
    return std::nullopt;
  const long days =
      DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  return system_clock::time_point(seconds(days * 86400 + *hour * 3600 + *minute * 60 + *second));
}

}  // namespace

std::optional<seconds> RetryAfterDelay(std::string_view value, system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos) {
    // Too many digits for a long is a wait nobody fits in a deadline.
    const std::optional<long> count = Number(value);
    return seconds(count.value_or(std::numeric_limits<long>::max()));
  }
  const std::optional<system_clock::time_point> date = HttpDate(value);
  if (!date) return std::nullopt;
  if (*date <= now) return seconds(0);
  return std::chrono::ceil<seconds>(*date - now);
}

UploadOutcome WithRetryAfter(const std::function<UploadOutcome(HttpExchange&)>& attempt,
                             const RetryLimits& limits) {
  long waited = 0;
  for (int retry = 0;; ++retry) {
    HttpExchange exchange;
    UploadOutcome outcome = attempt(exchange);
    if (exchange.status != 429 && exchange.status != 503) return outcome;
    const std::string asked = ReplyHeaderValue(exchange.rawReplyHeaders.view(), "Retry-After");
    const std::optional<seconds> delay =
        asked.empty() ? std::nullopt
                      : RetryAfterDelay(asked, limits.now ? limits.now() : system_clock::now());
    if (!delay) return outcome;
    // Whatever the attempt made of the reply, a busy host is the cause.
    outcome.failure = UploadFailure::HttpStatus;
    const bool fits = delay->count() <= limits.replySeconds - waited;
    if (retry >= limits.retries || !fits) {
      if (outcome.detail.empty())
        outcome.detail = "the host answered " + std::to_string(exchange.status);
      outcome.detail += " (it asked to wait " + std::to_string(delay->count()) + " s" +
                        (fits ? ", after " + std::to_string(retry) + " retries)" : ")");
      return outcome;
    }
    const bool goOn =
        limits.wait ? limits.wait(*delay) : SleepUnlessStopped(*delay, limits.stillWanted);
    if (!goOn) {
      outcome.detail = "no longer wanted";
      return outcome;
    }
    waited += delay->count();
  }
}

}  // namespace velmora
