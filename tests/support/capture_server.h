#pragma once

// The s3 tests name the scripted server by its earlier name; other tests use
// tests/support/scripted_server.h directly. Goes once those tests do too.
#include "tests/support/http_message.h"
#include "tests/support/loopback_port.h"
#include "tests/support/scripted_server.h"

namespace velmora::testing {

using CaptureServer = ScriptedServer;

}  // namespace velmora::testing
