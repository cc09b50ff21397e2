// A link whose preview cannot be shown empties the box and says why in the
// box's tip; a picture shown clears the tip. The local host's authority in
// its default data folder is all the box needs to show that host's pictures.
#include <gtest/gtest.h>

#include <QTableWidget>
#include <QThreadPool>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/link_click.h"
#include "shell/preview_box.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/host_process.h"
#include "tests/support/loopback_port.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

ByteSet BytesOf(const QByteArray& bytes) { return ByteSet(bytes.begin(), bytes.end()); }

// One environment variable set (or unset, for nullopt) while this lives.
class EnvironmentValue final {
 public:
  EnvironmentValue(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    Set(value);
  }
  ~EnvironmentValue() { Set(was_); }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> was_;
};

class PreviewTip : public ::testing::Test {
 protected:
  PreviewTip() {
    list_.setColumnCount(1);
    list_.setRowCount(1);
    list_.setSelectionBehavior(QAbstractItemView::SelectRows);
    list_.setSelectionMode(QAbstractItemView::SingleSelection);
    box_.resize(160, 128);
    QObject::connect(&box_, &PreviewBox::pictureApplied, [this] { ++applied_; });
  }
  ~PreviewTip() override { PreviewFetchPool().waitForDone(); }

  // Clicks a row holding `link` and waits for the box to take the outcome.
  ::testing::AssertionResult Preview(const Text& link) {
    list_.setItem(0, 0, new QTableWidgetItem(QString::fromUtf8(link.c_str())));
    list_.selectRow(0);
    const int before = applied_;
    OnLinkListClicked(list_, box_);
    if (!RunEventsUntil([&] { return applied_ > before; })) {
      return ::testing::AssertionFailure() << "no outcome for " << link.str();
    }
    return ::testing::AssertionSuccess();
  }

  // Makes `folder`/velmora-host/ca.pem the authority that a local host with
  // its default data folder would have written.
  static void PlaceHostAuthority(const fs::path& folder, const fs::path& authority) {
    fs::create_directories(folder / "velmora-host");
    fs::copy_file(authority, folder / "velmora-host" / "ca.pem");
  }

  QTableWidget list_;
  PreviewBox box_;
  int applied_ = 0;
};

// Launched from a menu there is no VELMORA_CA_FILE: the host's authority in
// its default data folder lets its picture show, with no tip.
TEST_F(PreviewTip, TheLocalHostsPictureShowsWithItsDefaultFoldersAuthority) {
  HostProcess host;
  TempDir dataHome;
  PlaceHostAuthority(dataHome.path(), host.caFile());
  const EnvironmentValue data("XDG_DATA_HOME", dataHome.path().string());
  const EnvironmentValue named("VELMORA_CA_FILE", std::nullopt);
  const UploadEndpoint endpoint{Text(host.uploadHost()), Text(host.pictureHost())};
  const Text link = UploadImage(BytesOf(DistinctPng(41)), endpoint);
  ASSERT_NE(link, LinkPrefix(endpoint)) << host.log();

  box_.setToolTip(PreviewFailureTip("an earlier failure"));
  ASSERT_TRUE(Preview(link));
  EXPECT_TRUE(box_.HasPicture());
  EXPECT_TRUE(box_.toolTip().isEmpty()) << box_.toolTip().toStdString();
}

struct FailureCase {
  std::string name;
  Text link;
  std::string why;  // a part of the tip after "无法预览："
};

// Every kind of failure empties the box (as the design has it) and names
// its cause in the tip.
TEST_F(PreviewTip, APreviewThatCannotBeShownSaysWhy) {
  HostProcess host;
  TempDir emptyDataHome;
  const EnvironmentValue data("XDG_DATA_HOME", emptyDataHome.path().string());
  const EnvironmentValue named("VELMORA_CA_FILE", host.caFile().string());
  const UploadEndpoint endpoint{Text(host.uploadHost()), Text(host.pictureHost())};
  const Text hostLink = UploadImage(BytesOf(DistinctPng(42)), endpoint);
  ASSERT_NE(hostLink, LinkPrefix(endpoint)) << host.log();

  ScriptedServer missing({"HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"});
  ScriptedServer words({"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"});
  const std::string dead = "127.0.0.1:" + std::to_string(UnusedPort());
  const std::vector<FailureCase> cases = {
      {"no connection", Text("http://" + dead + "/large/a.png"), ""},
      {"not found", Text("http://" + missing.origin() + "/large/a.png"), "the host answered 404"},
      {"no picture", Text("http://" + words.origin() + "/large/a.png"),
       "the reply is no picture that can be shown"},
      {"not a link", Text("ftp://" + dead + "/a.png"), "not an http or https link"},
      {"TLS refused", hostLink, ""},
  };
  for (const FailureCase& failure : cases) {
    SCOPED_TRACE(failure.name);
    box_.SetPicture(BytesOf(DistinctPng(43)));
    ASSERT_TRUE(box_.HasPicture());
    // The host's authority goes away for the last case only.
    std::optional<EnvironmentValue> untrusted;
    if (failure.name == "TLS refused") untrusted.emplace("VELMORA_CA_FILE", std::nullopt);
    ASSERT_TRUE(Preview(failure.link));
    EXPECT_FALSE(box_.HasPicture());
    const std::string tip = box_.toolTip().toStdString();
    const std::string prefix = "无法预览：";
    ASSERT_TRUE(tip.starts_with(prefix)) << tip;
    EXPECT_GT(tip.size(), prefix.size()) << tip;
    if (!failure.why.empty()) {
      EXPECT_NE(tip.find(failure.why), std::string::npos) << tip;
    }
  }
  // The same link with its authority back shows, and the tip goes.
  ASSERT_TRUE(Preview(hostLink));
  EXPECT_TRUE(box_.HasPicture());
  EXPECT_TRUE(box_.toolTip().isEmpty()) << box_.toolTip().toStdString();
}

}  // namespace
}  // namespace velmora::testing
