#pragma once

// A stand-in for the desktop's screenshot portal on a private bus. It is a
// mock because no real portal can run on these machines: xdg-desktop-portal
// hands the Screenshot call to a desktop's backend (GNOME, KDE, wlroots),
// which needs a running desktop session and compositor to show its dialog
// and read the screen. The mock speaks the same D-Bus interface: the
// Properties of org.freedesktop.portal.Screenshot, the Screenshot call that
// returns the request's handle, the Request's Response signal and Close.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QUuid>
#include <QVariantMap>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::testing {

class ScriptedPortal final : public QDBusVirtualObject {
 public:
  enum class Answer {
    Picture,      // Response 0 with results["uri"] = the script's uri
    Cancel,       // Response 1: the user cancelled
    Fail,         // Response 2: the portal failed
    Never,        // the call returns its handle, but no Response ever comes
    NoCallReply,  // the Screenshot call itself is never answered
    Hold,         // no Response until the test calls Respond()
  };
  struct Script {
    Script(Answer answer = Answer::Picture, QString uri = {})
        : answer(answer), uri(std::move(uri)) {}

    Answer answer;
    QString uri;
    uint version = 3;
    uint targets = 1 | 2 | 4;
    // Answer on a handle of the portal's own choosing, as portals before
    // the handle token did.
    bool ownHandle = false;
  };

  ScriptedPortal(const QString& busAddress, Script script)
      : script_(std::move(script)),
        name_("portal-" + QUuid::createUuid().toString(QUuid::WithoutBraces)),
        bus_(QDBusConnection::connectToBus(busAddress, name_)) {
    owned_ = bus_.isConnected() && bus_.registerService(kService) &&
             bus_.registerVirtualObject("/org/freedesktop/portal/desktop", this,
                                        QDBusConnection::SubPath);
  }
  ~ScriptedPortal() override {
    bus_.unregisterObject("/org/freedesktop/portal/desktop", QDBusConnection::UnregisterTree);
    bus_.unregisterService(kService);
    QDBusConnection::disconnectFromBus(name_);
  }

  bool owned() const { return owned_; }

  // The options of the Screenshot call, once it has come.
  std::optional<QVariantMap> Options() const {
    std::lock_guard lock(mutex_);
    return options_;
  }
  // The request path that the call's answer named.
  QString Handle() const {
    std::lock_guard lock(mutex_);
    return handle_;
  }
  // The path the caller was expected to listen on, from its unique name
  // and handle token.
  QString ExpectedHandle() const {
    std::lock_guard lock(mutex_);
    return expected_;
  }
  bool Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  bool Called() const {
    std::lock_guard lock(mutex_);
    return !handle_.isEmpty() || options_.has_value();
  }

  // Sends the Response of the request (Answer::Hold).
  void Respond(uint response, const QVariantMap& results) {
    QDBusMessage signal =
        QDBusMessage::createSignal(Handle(), "org.freedesktop.portal.Request", "Response");
    signal << response << results;
    bus_.send(signal);
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() == "org.freedesktop.DBus.Properties" && message.member() == "GetAll") {
      const QString interface = message.arguments().value(0).toString();
      if (interface != "org.freedesktop.portal.Screenshot") {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, "No such interface"));
        return true;
      }
      QVariantMap properties{{"version", script_.version}};
      if (script_.version >= 3) properties.insert("AvailableTargets", script_.targets);
      connection.send(message.createReply(QVariant::fromValue(properties)));
      return true;
    }
    if (message.interface() == "org.freedesktop.portal.Screenshot" &&
        message.member() == "Screenshot") {
      return Screenshot(message, connection);
    }
    if (message.interface() == "org.freedesktop.portal.Request" && message.member() == "Close") {
      {
        std::lock_guard lock(mutex_);
        closed_ = true;
      }
      if (message.isReplyRequired()) connection.send(message.createReply());
      return true;
    }
    return false;
  }

 private:
  static constexpr const char* kService = "org.freedesktop.portal.Desktop";

  bool Screenshot(const QDBusMessage& message, const QDBusConnection& connection) {
    const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(1));
    QString sender = message.service();
    sender.remove(0, 1).replace('.', '_');
    const QString prefix = "/org/freedesktop/portal/desktop/request/" + sender + "/";
    const QString expected = prefix + options.value("handle_token").toString();
    const QString handle = script_.ownHandle ? prefix + "portal_chose_this" : expected;
    {
      std::lock_guard lock(mutex_);
      options_ = options;
      expected_ = expected;
      handle_ = handle;
    }
    if (script_.answer == Answer::NoCallReply) return true;
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
    switch (script_.answer) {
      case Answer::Picture:
        Respond(0, {{"uri", script_.uri}});
        break;
      case Answer::Cancel:
        Respond(1, {});
        break;
      case Answer::Fail:
        Respond(2, {});
        break;
      default:
        break;
    }
    return true;
  }

  Script script_;
  QString name_;
  QDBusConnection bus_;
  bool owned_ = false;
  mutable std::mutex mutex_;
  std::optional<QVariantMap> options_;
  QString expected_;
  QString handle_;
  bool closed_ = false;
};

}  // namespace velmora::testing
