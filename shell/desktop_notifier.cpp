#include "shell/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <QVariantMap>
#include <memory>

#include "shell/window_design.h"

namespace velmora {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

QDBusMessage NotifyCall(int uploaded, int failed) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  const QVariantMap hints{{"desktop-entry", QStringLiteral("velmora")}};
  call << QString::fromUtf8(design::kNotifyAppName)  // app_name
       << 0u                                         // replaces_id: a new notification
       << QString::fromUtf8(design::kNotifyIcon)     // app_icon
       << QString::fromUtf8(design::kNotifySummary)  // summary
       << QString::fromUtf8(design::kNotifyBody).arg(uploaded).arg(failed)  // body
       << QStringList()                                                     // actions: none
       << hints                                                             // hints
       << -1;  // expire_timeout: the server's default
  return call;
}

}  // namespace

DesktopNotifier::DesktopNotifier(QString busAddress)
    : busAddress_(std::move(busAddress)),
      connectionName_("velmora-notifier-" + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

std::future<bool> DesktopNotifier::NotifyBatchEnded(int uploaded, int failed) const {
  auto sent = std::make_shared<std::promise<bool>>();
  std::future<bool> result = sent->get_future();
  // Connecting to a bus waits for its answer, so even that stays off the
  // GUI thread. The worker holds copies only.
  QThreadPool::globalInstance()->start([sent, address = busAddress_, name = connectionName_,
                                        uploaded, failed] {
    const QDBusConnection bus = address.isEmpty() ? QDBusConnection::sessionBus()
                                                  : QDBusConnection::connectToBus(address, name);
    // A plain send asks for no reply: a bus without a notification
    // service drops the call quietly instead of answering with an error.
    sent->set_value(bus.isConnected() && bus.send(NotifyCall(uploaded, failed)));
  });
  return result;
}

}  // namespace velmora
