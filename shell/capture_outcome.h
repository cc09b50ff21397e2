#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>

namespace velmora {

// What the user is asked to pick. Any leaves the choice to the user (the
// portal's own dialog; an area on Velmora's own overlay).
enum class CaptureKind { Any, Screen, Window, Area };

// "screen", "window" or "area"; none for any other word.
std::optional<CaptureKind> ParseCaptureKind(std::string_view word);

// Why a capture brought no picture, beyond the user's cancel. Each front end
// words it in its own language (capture_words.h).
enum class CaptureProblem {
  None,
  NoMethod,         // no screenshot portal on the session bus and no X display
  PortalRefused,    // the portal answered the call with an error (detail: its words)
  PortalFailed,     // the portal's request ended with response 2
  PortalSilent,     // no answer within the time-out (detail: the seconds)
  PortalNoPicture,  // success without a readable picture (detail: what was wrong)
  GrabFailed,       // the screens could not be read
  Busy,             // another capture is under way
};

struct CaptureOutcome {
  enum class Status { Taken, Cancelled, Failed };

  Status status = Status::Failed;
  QByteArray png;  // Taken: the picture, PNG-encoded
  CaptureProblem problem = CaptureProblem::None;
  QString detail;  // words of the outside world that go with the problem

  static CaptureOutcome Taken(QByteArray png) { return {Status::Taken, std::move(png), {}, {}}; }
  static CaptureOutcome Cancelled() { return {Status::Cancelled, {}, {}, {}}; }
  static CaptureOutcome Failed(CaptureProblem problem, QString detail = {}) {
    return {Status::Failed, {}, problem, std::move(detail)};
  }
};

}  // namespace velmora
