#pragma once

#include <csignal>

#include "host/app/options.h"

namespace velmora::host {

// Runs the host until one of `stopSignals` arrives; returns the exit code.
// The caller must have blocked those signals in every thread (do it before
// any thread starts), so that only the host's waiting thread takes them.
int RunHost(const HostOptions& options, const sigset_t& stopSignals);

}  // namespace velmora::host
