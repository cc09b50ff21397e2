#include "shell/desktop_notifier.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QVariantMap>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/window_design.h"
#include "tests/shell/private_bus.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/temp_dir.h"
#include "text/unique_fd.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// What the process writes to stderr (Qt's messages go there too) while the
// object lives.
class StderrCapture final {
 public:
  explicit StderrCapture(const fs::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = UniqueFd(::dup(STDERR_FILENO));
    UniqueFd sink(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ::dup2(sink.get(), STDERR_FILENO);
  }
  ~StderrCapture() { Restore(); }
  std::string Taken() {
    Restore();
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  void Restore() {
    if (!saved_) return;
    std::fflush(stderr);
    ::dup2(saved_.get(), STDERR_FILENO);
    saved_.reset();
  }
  fs::path file_;
  UniqueFd saved_;
};

// The worker's answer, waited for with a guard that only ends a hang.
std::optional<bool> Outcome(std::future<bool>& sent) {
  if (sent.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
  return sent.get();
}

class DesktopNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().isEmpty())
        << "dbus-daemon did not start: " << bus_.log().toStdString();
  }
  TempDir scratch_;
  PrivateBus bus_{scratch_.path()};
};

TEST_F(DesktopNotifierTest, ServiceReceivesOneNotifyCall) {
  NotificationListener listener(bus_.address());
  ASSERT_TRUE(listener.owned());
  StderrCapture stderrText(scratch_.path() / "stderr");

  std::future<bool> sent = DesktopNotifier(bus_.address()).NotifyBatchEnded(3, 1);
  EXPECT_EQ(Outcome(sent), true);
  ASSERT_TRUE(RunEventsUntil([&] { return !listener.Calls().empty(); }));

  const QDBusMessage call = listener.Calls().front();
  EXPECT_EQ(call.interface(), "org.freedesktop.Notifications");
  EXPECT_EQ(call.member(), "Notify");
  EXPECT_EQ(call.path(), "/org/freedesktop/Notifications");
  EXPECT_EQ(call.signature(), "susssasa{sv}i");
  const QList<QVariant> args = call.arguments();
  ASSERT_EQ(args.size(), 8);
  EXPECT_EQ(args[0].toString(), "Velmora");
  EXPECT_EQ(args[1].toUInt(), 0u);
  EXPECT_EQ(args[2].toString(), QString::fromUtf8(design::kNotifyIcon));
  EXPECT_EQ(args[3].toString(), QString::fromUtf8(design::kNotifySummary));
  EXPECT_EQ(args[4].toString(), QString::fromUtf8("已上传 3 个，失败 1 个"));
  EXPECT_TRUE(args[5].toStringList().isEmpty());
  const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
  EXPECT_EQ(hints.value("desktop-entry").toString(), "org.velmora.Velmora");
  EXPECT_EQ(args[7].toInt(), -1);
  EXPECT_EQ(stderrText.Taken(), "");
  EXPECT_EQ(listener.Calls().size(), 1u);
}

// Several batches end one after the other: each gets its notification,
// with its own counts.
TEST_F(DesktopNotifierTest, EachBatchIsCounted) {
  NotificationListener listener(bus_.address());
  ASSERT_TRUE(listener.owned());
  const DesktopNotifier notifier(bus_.address());
  std::future<bool> first = notifier.NotifyBatchEnded(0, 2);
  EXPECT_EQ(Outcome(first), true);
  std::future<bool> second = notifier.NotifyBatchEnded(12, 0);
  EXPECT_EQ(Outcome(second), true);
  ASSERT_TRUE(RunEventsUntil([&] { return listener.Calls().size() >= 2; }));
  EXPECT_EQ(listener.Calls()[0].arguments().at(4).toString(),
            QString::fromUtf8("已上传 0 个，失败 2 个"));
  EXPECT_EQ(listener.Calls()[1].arguments().at(4).toString(),
            QString::fromUtf8("已上传 12 个，失败 0 个"));
}

// Nobody shows notifications on this bus: the call goes nowhere, and
// nothing is said about it.
TEST_F(DesktopNotifierTest, WithoutAServiceNothingHappens) {
  StderrCapture stderrText(scratch_.path() / "stderr");
  std::future<bool> sent = DesktopNotifier(bus_.address()).NotifyBatchEnded(1, 0);
  EXPECT_TRUE(Outcome(sent).has_value());
  // A listener that arrives afterwards was not sent anything.
  NotificationListener late(bus_.address());
  ASSERT_TRUE(late.owned());
  QCoreApplication::processEvents();
  EXPECT_TRUE(late.Calls().empty());
  EXPECT_EQ(stderrText.Taken(), "");
}

TEST(DesktopNotifierWithoutBus, NoBusAtTheAddressIsSilent) {
  TempDir scratch;
  StderrCapture stderrText(scratch.path() / "stderr");
  const QString nowhere = "unix:path=" + QString::fromStdString((scratch.path() / "none").string());
  std::future<bool> sent = DesktopNotifier(nowhere).NotifyBatchEnded(1, 1);
  EXPECT_EQ(Outcome(sent), false);
  EXPECT_EQ(stderrText.Taken(), "");
}

// A bus that was missing at the first batch is used once it is there.
TEST(DesktopNotifierWithoutBus, BusThatComesLaterIsUsed) {
  TempDir scratch;
  const std::string address = "unix:path=" + (scratch.path() / "later").string();
  const DesktopNotifier notifier(QString::fromStdString(address));
  std::future<bool> early = notifier.NotifyBatchEnded(1, 0);
  EXPECT_EQ(Outcome(early), false);

  PrivateBus bus(scratch.path(), address);
  ASSERT_FALSE(bus.address().isEmpty()) << bus.log().toStdString();
  NotificationListener listener(bus.address());
  ASSERT_TRUE(listener.owned());
  std::future<bool> late = notifier.NotifyBatchEnded(2, 0);
  EXPECT_EQ(Outcome(late), true);
  ASSERT_TRUE(RunEventsUntil([&] { return !listener.Calls().empty(); }));
  EXPECT_EQ(listener.Calls().front().arguments().at(4).toString(),
            QString::fromUtf8("已上传 2 个，失败 0 个"));
}

// The session bus of a desktop without D-Bus. libdbus reads the address
// once per process, so this holds where nothing in the process has used
// the session bus before (each CTest entry is a process of its own).
TEST(DesktopNotifierWithoutBus, NoSessionBusIsSilent) {
  TempDir scratch;
  const std::string missing = "unix:path=" + (scratch.path() / "no-session-bus").string();
  setenv("DBUS_SESSION_BUS_ADDRESS", missing.c_str(), 1);
  StderrCapture stderrText(scratch.path() / "stderr");
  std::future<bool> sent = DesktopNotifier().NotifyBatchEnded(2, 0);
  EXPECT_EQ(Outcome(sent), false);
  EXPECT_EQ(stderrText.Taken(), "");
}

// A bus that takes the connection but never answers: the call returns at
// once, and the worker gives up when the bus goes away.
TEST(DesktopNotifierWithoutBus, ReturnsWhileTheBusIsSilent) {
  TempDir scratch;
  const fs::path socketPath = scratch.path() / "mute";
  UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_TRUE(listening);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(listening.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listening.get(), 4), 0);

  std::future<bool> sent =
      DesktopNotifier("unix:path=" + QString::fromStdString(socketPath.string()))
          .NotifyBatchEnded(1, 0);
  // The mute bus cannot have answered: nothing has been sent on it.
  EXPECT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  listening.reset();
  EXPECT_EQ(Outcome(sent), false);
}

}  // namespace
}  // namespace velmora::testing
