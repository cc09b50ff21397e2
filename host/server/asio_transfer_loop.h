#pragma once

#include <memory>

#include "http/transfer_loop.h"

namespace boost::asio {
class io_context;
}

namespace velmora::host {

// The transfer loop of one of the server's event loops. It must go before
// the io_context does.
std::unique_ptr<TransferLoop> MakeTransferLoop(boost::asio::io_context& io);

}  // namespace velmora::host
