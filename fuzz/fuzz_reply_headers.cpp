// A server chooses every byte of its header lines, and a caller every byte
// of its request header text; any of them must give a value, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/header_block.h"
#include "http/reply_walk.h"
#include "http/request_headers.h"
#include "http/transfer_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Lines as curl hands them over: each with its line end.
  HeaderBlockCollector collector;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    collector.addLine(bytes.substr(start, next - start));
    start = next;
  }
  Text raw = FitHeaderBlock(collector.block());
  Text replyHeaders;
  Text replyCookies;
  Text cookies(bytes.substr(0, bytes.find('\n')));
  WalkReplyHeaders({raw, replyHeaders, replyCookies, cookies});

  Text headers{bytes};
  ChooseAgent(headers);
  CompleteHeaders(headers, Text(bytes.substr(0, 64)), cookies);
  TransferUrl(Text(bytes));
  return 0;
}
