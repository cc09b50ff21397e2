#pragma once

#include "text/text.h"
#include "upload/upload_batch.h"
#include "upload/upload_outcome.h"

namespace velmora {

// The short cause of a failed upload, as the link list shows it after
// "上传失败：" and the history keeps it.
Text FailureCause(const UploadOutcome& outcome);

// The link list's text for a failed file: "上传失败：" and the short cause,
// from the window's design.
Text FailedRowText(const UploadOutcome& outcome);

// The status pane's text for a stage of a batch with `failures` failed
// files so far.
Text StatusText(BatchStage stage, int failures);

// The wordings the status pane may show for that status, longest first: the
// first that fits the pane is shown. A count of failures never fits the
// designed pane in the whole wording (StatusText) at the design's font, so
// it is shown in shorter ones, and the whole wording is the pane's tip.
TextList StatusWordings(BatchStage stage, int failures);

}  // namespace velmora
