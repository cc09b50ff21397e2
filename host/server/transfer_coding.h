#pragma once

#include "host/server/exchange.h"

namespace velmora::host {

// What the Transfer-Encoding fields of a request, all of them taken as one
// list, ask of the server.
enum class TransferCoding {
  kNone,         // no Transfer-Encoding: the body is as long as Content-Length says
  kChunked,      // exactly `chunked`, which the server decodes
  kUnsupported,  // chunked last, but other codings before it: 501
  kMalformed,    // chunked not last (the body's end is unknown), twice, or nothing: 400
};

TransferCoding ReadTransferCoding(const RequestHead& head);

}  // namespace velmora::host
