#pragma once

#include <QString>
#include <future>

namespace velmora {

// Desktop notifications through org.freedesktop.Notifications on D-Bus.
// The window tells the user this way that a batch ended while they were
// looking elsewhere. Copies send over the same connection.
class DesktopNotifier final {
 public:
  // Notifications go to the user's session bus.
  DesktopNotifier() = default;
  // Notifications go to the bus at `busAddress` (a D-Bus address such as
  // "unix:path=/run/user/1000/bus"), over a connection of this notifier's
  // own.
  explicit DesktopNotifier(QString busAddress);

  // Asks the desktop to show how many files of a batch were uploaded and
  // how many failed, from the application "Velmora". Returns at once: the
  // connection to the bus and the message are handled on a worker thread,
  // and no answer is awaited. Without a bus, or with nobody on it showing
  // notifications, nothing happens and nothing is logged. The result says
  // whether the message reached a bus; the window need not keep it.
  std::future<bool> NotifyBatchEnded(int uploaded, int failed) const;
  // The same for a screenshot whose link has been copied to the clipboard.
  std::future<bool> NotifyCaptureUploaded(const QString& link) const;

 private:
  std::future<bool> Notify(const QString& summary, const QString& body) const;

  QString busAddress_;      // empty for the session bus
  QString connectionName_;  // Qt's name for the own connection
};

}  // namespace velmora
