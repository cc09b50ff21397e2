// The screenshot portal's client against a scripted portal on a private bus
// (scripted_portal.h says why a mock: no real portal backend can run here).
#include "shell/screenshot_portal.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QImage>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <ostream>

#include "shell/screen_capture.h"
#include "tests/shell/private_bus.h"
#include "tests/shell/scripted_portal.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Answer = ScriptedPortal::Answer;
using Status = CaptureOutcome::Status;

// Short limits, so the silent portals end the test quickly; nothing is
// timed, the client only has to give up by itself.
ScreenshotPortal::Settings QuickSettings() {
  ScreenshotPortal::Settings settings;
  settings.callTimeout = 400ms;
  settings.answerTimeout = 400ms;
  return settings;
}

struct PortalRun {
  std::optional<CaptureOutcome> outcome;
  bool unavailable = false;
  QString requestPath;
};

class ScreenshotPortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().isEmpty())
        << "dbus-daemon did not start: " << bus_.log().toStdString();
  }

  PortalRun Run(CaptureKind kind = CaptureKind::Any,
                ScreenshotPortal::Settings settings = QuickSettings()) {
    const QString name = "client-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    PortalRun run;
    {
      ScreenshotPortal portal(QDBusConnection::connectToBus(bus_.address(), name), kind, settings);
      QObject::connect(&portal, &ScreenshotPortal::finished,
                       [&](const CaptureOutcome& outcome) { run.outcome = outcome; });
      QObject::connect(&portal, &ScreenshotPortal::unavailable, [&] { run.unavailable = true; });
      portal.Start();
      EXPECT_TRUE(RunEventsUntil([&] { return run.outcome || run.unavailable; }));
      run.requestPath = portal.RequestPath();
    }
    QDBusConnection::disconnectFromBus(name);
    return run;
  }

  QString WritePicture(const char* name, const QByteArray& bytes) {
    const fs::path file = scratch_.path() / name;
    WriteFile(file, bytes);
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
  }

  TempDir scratch_;
  PrivateBus bus_{scratch_.path()};
};

// --- how the request is made ------------------------------------------------------

TEST_F(ScreenshotPortalTest, AsksInteractivelyOnTheExpectedRequestPath) {
  ScriptedPortal portal(bus_.address(), {Answer::Cancel});
  ASSERT_TRUE(portal.owned());
  const PortalRun run = Run();
  ASSERT_TRUE(run.outcome);
  const std::optional<QVariantMap> options = portal.Options();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->value("interactive"), QVariant(true));
  EXPECT_EQ(options->value("modal"), QVariant(true));
  const QString token = options->value("handle_token").toString();
  EXPECT_TRUE(token.startsWith("velmora_")) << token.toStdString();
  EXPECT_FALSE(options->contains("target")) << "any kind leaves the choice to the dialog";
  // The client computed the same path as the portal, from its own unique
  // name and the token, before calling.
  EXPECT_EQ(run.requestPath, portal.ExpectedHandle());
  EXPECT_TRUE(run.requestPath.endsWith("/" + token));
}

struct TargetCase {
  const char* name;
  CaptureKind kind;
  uint version;
  uint targets;
  std::optional<uint> sent;
};

void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class PortalTarget : public ScreenshotPortalTest,
                     public ::testing::WithParamInterface<TargetCase> {};

TEST_P(PortalTarget, AKindIsAskedForOnlyWhereThePortalOffersIt) {
  const TargetCase& c = GetParam();
  ScriptedPortal::Script script{Answer::Cancel};
  script.version = c.version;
  script.targets = c.targets;
  ScriptedPortal portal(bus_.address(), script);
  ASSERT_TRUE(portal.owned());
  ASSERT_TRUE(Run(c.kind).outcome);
  const std::optional<QVariantMap> options = portal.Options();
  ASSERT_TRUE(options);
  if (c.sent) {
    EXPECT_EQ(options->value("target").toUInt(), *c.sent);
  } else {
    EXPECT_FALSE(options->contains("target"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PortalTarget,
    ::testing::Values(TargetCase{"Screen", CaptureKind::Screen, 3, 7, 1u},
                      TargetCase{"Window", CaptureKind::Window, 3, 7, 2u},
                      TargetCase{"Area", CaptureKind::Area, 3, 7, 4u},
                      TargetCase{"AreaNotOffered", CaptureKind::Area, 3, 1 | 2, std::nullopt},
                      TargetCase{"VersionTwoHasNoTargets", CaptureKind::Area, 2, 7, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what comes back ----------------------------------------------------------------

TEST_F(ScreenshotPortalTest, SuccessHandsOverThePngAtTheUriByteForByte) {
  const QByteArray png = DistinctPng(5);
  ScriptedPortal portal(bus_.address(), {Answer::Picture, WritePicture("shot.png", png)});
  ASSERT_TRUE(portal.owned());
  const PortalRun run = Run();
  ASSERT_TRUE(run.outcome);
  ASSERT_EQ(run.outcome->status, Status::Taken) << run.outcome->detail.toStdString();
  EXPECT_EQ(run.outcome->png, png);
}

TEST_F(ScreenshotPortalTest, AnotherPictureFormatIsReencodedAsPng) {
  QImage image(6, 5, QImage::Format_RGB32);
  image.fill(qRgb(10, 200, 30));
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "BMP"));
  ScriptedPortal portal(bus_.address(), {Answer::Picture, WritePicture("shot.bmp", bmp)});
  const PortalRun run = Run();
  ASSERT_TRUE(run.outcome);
  ASSERT_EQ(run.outcome->status, Status::Taken);
  QImage back;
  ASSERT_TRUE(back.loadFromData(run.outcome->png, "PNG"));
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
}

// Portals from before the handle token answer on a path of their own
// choosing, which the call returns; a real one answers only after the
// user has picked, long after that.
TEST_F(ScreenshotPortalTest, AnAnswerOnTheHandleThePortalChoseIsTaken) {
  const QByteArray png = DistinctPng(6);
  ScriptedPortal::Script script{Answer::Hold};
  script.ownHandle = true;
  ScriptedPortal portal(bus_.address(), script);
  const QString name = "client-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  std::optional<CaptureOutcome> outcome;
  {
    const QDBusConnection connection = QDBusConnection::connectToBus(bus_.address(), name);
    ScreenshotPortal client(connection, CaptureKind::Any, QuickSettings());
    client.Start();
    QObject::connect(&client, &ScreenshotPortal::finished,
                     [&](const CaptureOutcome& ended) { outcome = ended; });
    ASSERT_TRUE(RunEventsUntil(
        [&] { return !portal.Handle().isEmpty() && client.ListenedPath() == portal.Handle(); }));
    EXPECT_NE(client.ListenedPath(), client.RequestPath());
    // A round trip on the client's connection: its subscription has then
    // reached the bus.
    connection.interface()->isServiceRegistered("org.example.Nobody");
    portal.Respond(0, {{"uri", WritePicture("shot.png", png)}});
    ASSERT_TRUE(RunEventsUntil([&] { return outcome.has_value(); }));
  }
  QDBusConnection::disconnectFromBus(name);
  ASSERT_EQ(outcome->status, Status::Taken);
  EXPECT_EQ(outcome->png, png);
}

struct EndCase {
  const char* name;
  Answer answer;
  Status status;
  CaptureProblem problem;
  bool closesRequest;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class PortalEnd : public ScreenshotPortalTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(PortalEnd, EndsOnceWithTheRightOutcome) {
  const EndCase& c = GetParam();
  ScriptedPortal portal(bus_.address(), {c.answer});
  ASSERT_TRUE(portal.owned());
  const PortalRun run = Run();
  ASSERT_TRUE(run.outcome);
  EXPECT_FALSE(run.unavailable);
  EXPECT_EQ(run.outcome->status, c.status);
  EXPECT_EQ(run.outcome->problem, c.problem);
  EXPECT_TRUE(run.outcome->png.isEmpty()) << "nothing to upload";
  if (c.closesRequest) {
    EXPECT_TRUE(RunEventsUntil([&] { return portal.Closed(); }));
  } else {
    EXPECT_FALSE(portal.Closed());
  }
  if (c.problem == CaptureProblem::PortalSilent) {
    EXPECT_EQ(run.outcome->detail, "0.4") << "the time-out in seconds, for the message";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PortalEnd,
    ::testing::Values(
        EndCase{"Cancelled", Answer::Cancel, Status::Cancelled, CaptureProblem::None, false},
        EndCase{"Failed", Answer::Fail, Status::Failed, CaptureProblem::PortalFailed, false},
        // The dialog may still be open: the request is closed.
        EndCase{"NeverAnswers", Answer::Never, Status::Failed, CaptureProblem::PortalSilent, true},
        // The request it would have made is closed all the same: the
        // portal may be showing its dialog behind a call that is stuck.
        EndCase{"CallNeverReturns", Answer::NoCallReply, Status::Failed,
                CaptureProblem::PortalSilent, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenshotPortalTest, SuccessWithoutAReadableFileIsAFailure) {
  ScriptedPortal portal(bus_.address(),
                        {Answer::Picture, QUrl::fromLocalFile("/nonexistent/shot.png").toString()});
  const PortalRun run = Run();
  ASSERT_TRUE(run.outcome);
  EXPECT_EQ(run.outcome->status, Status::Failed);
  EXPECT_EQ(run.outcome->problem, CaptureProblem::PortalNoPicture);
  EXPECT_TRUE(run.outcome->detail.contains("/nonexistent/shot.png"));
}

TEST_F(ScreenshotPortalTest, ABusWithoutThePortalIsNoPortal) {
  const PortalRun run = Run();
  EXPECT_TRUE(run.unavailable);
  EXPECT_FALSE(run.outcome);
}

// Without a portal and without X11 (this program's offscreen platform)
// there is no way to take a screenshot, and the capture says so.
TEST_F(ScreenshotPortalTest, WithoutPortalOrXDisplayACaptureSaysThereIsNoWay) {
  CaptureSettings settings;
  settings.busAddress = bus_.address();
  settings.settleDelay = 0ms;
  ScreenCapture capture(settings);
  std::optional<CaptureOutcome> outcome;
  QObject::connect(&capture, &ScreenCapture::finished,
                   [&](const CaptureOutcome& ended) { outcome = ended; });
  capture.Start();
  ASSERT_TRUE(RunEventsUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->status, Status::Failed);
  EXPECT_EQ(outcome->problem, CaptureProblem::NoMethod);
}

}  // namespace
}  // namespace velmora::testing
