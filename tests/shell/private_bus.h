#pragma once

// A D-Bus bus daemon of the test's own, and a stand-in for the desktop's
// notification service on it, so notification tests never reach the
// user's desktop.

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QUuid>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::testing {

// dbus-daemon on a socket in `folder` (or at the D-Bus address `listen`),
// with no service files, so calls to a name nobody owns fail at once
// instead of starting a real service. Ends with the object.
class PrivateBus final {
 public:
  explicit PrivateBus(const std::filesystem::path& folder, std::string listen = {}) {
    if (listen.empty()) listen = "unix:dir=" + folder.string();
    const std::filesystem::path config = folder / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>"
                          << listen
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    daemon_.start("dbus-daemon", {"--config-file=" + QString::fromStdString(config.string()),
                                  "--nofork", "--nopidfile", "--print-address=1"});
    if (!daemon_.waitForStarted(30000)) return;
    while (!daemon_.canReadLine() && daemon_.state() == QProcess::Running) {
      daemon_.waitForReadyRead(30000);
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished();
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon did not start.
  const QString& address() const { return address_; }
  QString log() { return QString::fromUtf8(daemon_.readAllStandardError()); }

 private:
  QProcess daemon_;
  QString address_;
};

// Owns org.freedesktop.Notifications on a bus and records every call made
// to it. Qt hands the calls over on its D-Bus thread, so the record is
// locked.
class NotificationListener final : public QDBusVirtualObject {
 public:
  explicit NotificationListener(const QString& busAddress)
      : name_("listener-" + QUuid::createUuid().toString(QUuid::WithoutBraces)),
        bus_(QDBusConnection::connectToBus(busAddress, name_)) {
    owned_ = bus_.isConnected() && bus_.registerService("org.freedesktop.Notifications") &&
             bus_.registerVirtualObject("/org/freedesktop/Notifications", this);
  }
  ~NotificationListener() override {
    bus_.unregisterObject("/org/freedesktop/Notifications");
    bus_.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus(name_);
  }

  bool owned() const { return owned_; }
  std::vector<QDBusMessage> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(message);
    }
    if (message.isReplyRequired()) connection.send(message.createReply(QVariant(1u)));
    return true;
  }

 private:
  QString name_;
  QDBusConnection bus_;
  bool owned_ = false;
  mutable std::mutex mutex_;
  std::vector<QDBusMessage> calls_;
};

}  // namespace velmora::testing
