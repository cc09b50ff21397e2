#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "shell/capture_outcome.h"

namespace velmora {

class GrabOverlay;

// Velmora's own screenshot on X11, where no portal is there to ask: every
// screen is read at once (so the desktop stays as it was at that moment),
// each is shown frozen on a full-screen overlay of its own, and the user
// picks an area on one of them (grab_overlay.h). finished() comes once.
class OwnGrab final : public QObject {
  Q_OBJECT
 public:
  explicit OwnGrab(CaptureKind kind, QObject* parent = nullptr);
  ~OwnGrab() override;

  void Start();

  // The overlays while the user picks, one per screen.
  const std::vector<std::unique_ptr<GrabOverlay>>& Overlays() const { return overlays_; }

 signals:
  void finished(velmora::CaptureOutcome outcome);

 private:
  void Finish(CaptureOutcome outcome);

  CaptureKind kind_;
  std::vector<std::unique_ptr<GrabOverlay>> overlays_;
  bool done_ = false;
};

}  // namespace velmora
