// The program: one window that uploads the pictures dropped on it.
#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "shell/capture_mode.h"
#include "shell/desktop_id.h"
#include "shell/display_check.h"
#include "shell/dropped_files.h"
#include "shell/link_click.h"
#include "shell/main_window.h"
#include "shell/preview_box.h"
#include "shell/shown_probe.h"
#include "shell/translations.h"
#ifdef VELMORA_TEST_HOOKS
#include "shell/state_dump.h"
#endif
#include "text/code_page.h"

namespace {

constexpr const char* kNoWindowReport = "velmora: the main window could not be created";

void FailStart(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", kNoWindowReport, why.c_str());
}

// The files named on the command line ("Open with" gives them as %F), as a
// drop would name them: absolute, bytes as given. QApplication has already
// taken out the options that are its own.
velmora::TextList PathsOfArguments(int argc, char** argv) {
  velmora::TextList paths;
  for (int k = 1; k < argc; ++k) {
    const std::string given = argv[k];
    if (given.empty()) continue;
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(given, failed);
    paths.push_back(velmora::Text(failed ? given : absolute.lexically_normal().string()));
  }
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Qt 6 reads and writes every 8-bit string as UTF-8 on Linux, whatever the
  // locale; the texts follow it so that names and paths pass through whole.
  velmora::SetCodePage(velmora::CodePage::Utf8);
  // velmora-upload --capture takes its screenshot through this program.
  if (velmora::CaptureModeAsked(argc, argv)) return velmora::RunCaptureMode(argc, argv);

  // Qt aborts when it cannot reach a display; looking first keeps the
  // failure a plain error report with the program's own exit code.
  if (const std::string problem = velmora::DisplayProblem(); !problem.empty()) {
    FailStart(problem);
    return -1;
  }
  // Reading the font configuration (dozens of XML files and the font
  // caches) is the longest single step before the first paint, and the
  // connection to the display does not need it: it runs beside that.
  std::thread fontSetup([] { FcInit(); });
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QString::fromUtf8(velmora::kDesktopId));
  // English in an English locale, the design's Chinese in any other; Qt's
  // own dialogs and buttons in the same language.
  const velmora::InstalledTranslations translations(QLocale::system());
  velmora::CreateDroppedFiles();
  fontSetup.join();

  // The history and the desktop's notifications as the environment has
  // them; the window records and notifies nothing on its own.
  velmora::MainWindow window(velmora::WindowServices::FromEnvironment());
  if (!window.winId() || !window.windowHandle()) {
    FailStart("the window system refused it");
    QMessageBox::critical(nullptr, QString(), QString::fromUtf8(kNoWindowReport));
    return -1;
  }
  // A message box of a worker may still be open; closing the window ends
  // the program all the same.
  QObject::connect(&window, &velmora::MainWindow::closed, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  if (!qEnvironmentVariableIsEmpty("VELMORA_EXIT_WHEN_SHOWN")) velmora::QuitWhenShown(window);
#ifdef VELMORA_TEST_HOOKS
  // Test builds only: the end-to-end tests read what the window shows from
  // this file. It holds every name, path and link, so it never ships.
  const QString stateFile = qEnvironmentVariable("VELMORA_STATE_FILE");
  if (!stateFile.isEmpty()) {
    velmora::WriteWindowState(window, stateFile);
    QObject::connect(&window, &velmora::MainWindow::stateChanged, &window,
                     [&window, stateFile] { velmora::WriteWindowState(window, stateFile); });
  }
#endif
  window.CentreOnScreen();
  window.show();
  // Once the loop runs, the window is on screen and the files it was
  // opened with are uploaded as if they had been dropped on it.
  if (velmora::TextList paths = PathsOfArguments(argc, argv); !paths.empty()) {
    QTimer::singleShot(0, &window, [&window, paths = std::move(paths)]() mutable {
      window.OnPathsDropped(std::move(paths));
    });
  }

  app.exec();

  velmora::ReleaseDroppedFiles();
  // A preview fetch still under way would race the process's tear-down of
  // the libraries it uses. A newer ticket outdates it, so it ends at its
  // next look (within about a second), and the process waits for that.
  window.Preview().TakeTicket();
  velmora::PreviewFetchPool().waitForDone();
  return 0;
}
