#include "shell/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <QVariantMap>
#include <memory>

#include "shell/desktop_id.h"
#include "shell/translated.h"
#include "shell/window_design.h"

namespace velmora {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
// expire_timeout): a new notification (replaces_id 0) without actions,
// shown for as long as the server likes (-1).
QDBusMessage NotifyCall(const QString& summary, const QString& body) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  const QVariantMap hints{{"desktop-entry", QString::fromUtf8(kDesktopId)}};
  call << QString::fromUtf8(design::kNotifyAppName) << 0u << QString::fromUtf8(design::kNotifyIcon)
       << summary << body << QStringList() << hints << -1;
  return call;
}

}  // namespace

DesktopNotifier::DesktopNotifier(QString busAddress)
    : busAddress_(std::move(busAddress)),
      connectionName_("velmora-notifier-" + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

std::future<bool> DesktopNotifier::NotifyBatchEnded(int uploaded, int failed) const {
  return Notify(Tr(design::kNotifySummary),
                Tr(design::kNotifyBody).arg(uploaded).arg(failed));
}

std::future<bool> DesktopNotifier::NotifyCaptureUploaded(const QString& link) const {
  return Notify(QString::fromUtf8(design::kNotifyCaptureSummary),
                QString::fromUtf8(design::kNotifyCaptureBody).arg(link));
}

std::future<bool> DesktopNotifier::Notify(const QString& summary, const QString& body) const {
  auto sent = std::make_shared<std::promise<bool>>();
  std::future<bool> result = sent->get_future();
  // Connecting to a bus waits for its answer, so even that stays off the
  // GUI thread. The worker holds copies only.
  QThreadPool::globalInstance()->start([sent, address = busAddress_, name = connectionName_,
                                        summary, body] {
    const QDBusConnection bus = address.isEmpty() ? QDBusConnection::sessionBus()
                                                  : QDBusConnection::connectToBus(address, name);
    // A plain send asks for no reply: a bus without a notification
    // service drops the call quietly instead of answering with an error.
    const bool handedOver = bus.isConnected() && bus.send(NotifyCall(summary, body));
    // Qt keeps a failed connection under its name; dropping it lets the
    // next batch try again.
    if (!bus.isConnected() && !address.isEmpty()) QDBusConnection::disconnectFromBus(name);
    sent->set_value(handedOver);
  });
  return result;
}

}  // namespace velmora
