#pragma once

#include <string>

#include "upload/upload_outcome.h"

namespace velmora {

// One failed upload in English for the command line: the cause, then the
// system's own words when there are any.
std::string DescribeFailure(const UploadOutcome& outcome);

}  // namespace velmora
