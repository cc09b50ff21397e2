// Runs velmora and the floor program ten times each, alternating, on the
// display in $DISPLAY or on an Xvfb of its own, and prints the medians of
// the time from exec to the first expose and of the idle resident size,
// with velmora's ratio to the floor. The floor with libcurl loaded is shown
// as well, for what opening the HTTP library at start-up would cost (velmora
// opens it at its first transfer).
//
//   startup_bench [runs]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sample {
  double milliseconds = 0;  // wall clock, exec to shown
  double cpuMilliseconds = 0;  // user + system time of the whole run
  long residentKb = 0;
};

// Starts `program` with VELMORA_EXIT_WHEN_SHOWN set and reads its "shown"
// line; the clock runs from just before fork to that line.
bool RunOnce(const char* program, const std::string& display, Sample& sample) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDERR_FILENO);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("VELMORA_EXIT_WHEN_SHOWN", "1", 1);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  std::string out;
  char buffer[256];
  while (out.find('\n') == std::string::npos) {
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  const auto shown = std::chrono::steady_clock::now();
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  sample.cpuMilliseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  long kb = 0;
  if (std::sscanf(out.c_str(), "shown rss_kb=%ld", &kb) != 1) return false;
  sample.milliseconds = std::chrono::duration<double, std::milli>(shown - start).count();
  sample.residentKb = kb;
  return true;
}

template <class T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  pid_t xvfb = -1;
  if (display.empty()) {
    int number = 150 + static_cast<int>(getpid() % 50);
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) ++number;
    display = ":" + std::to_string(number);
    xvfb = fork();
    if (xvfb == 0) {
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
            "1280x1024x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    for (int wait = 0; wait < 200 && !std::filesystem::exists(socket); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  struct Program {
    const char* name;
    const char* binary;
    std::vector<double> ms, cpu;
    std::vector<long> kb;
  };
  Program programs[] = {{"floor", FLOOR_BINARY, {}, {}, {}},
                        {"floor+curl", FLOOR_CURL_BINARY, {}, {}, {}},
                        {"velmora", VELMORA_BINARY, {}, {}, {}}};
  bool ok = true;
  for (int run = 0; run < runs && ok; ++run) {
    for (Program& program : programs) {
      Sample sample;
      ok = ok && RunOnce(program.binary, display, sample);
      program.ms.push_back(sample.milliseconds);
      program.cpu.push_back(sample.cpuMilliseconds);
      program.kb.push_back(sample.residentKb);
    }
  }
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  if (!ok) {
    std::fprintf(stderr, "startup_bench: a program did not report being shown on %s\n", display.c_str());
    return 1;
  }
  // The CPU time is the steadier figure on a busy machine; the wall clock
  // is what the user waits.
  std::printf("startup, median of %d runs on %s\n", runs, display.c_str());
  std::printf("%-12s %12s %12s %12s\n", "", "shown (ms)", "cpu (ms)", "rss (kB)");
  for (const Program& program : programs) {
    std::printf("%-12s %12.1f %12.1f %12ld\n", program.name, Median(program.ms), Median(program.cpu),
                Median(program.kb));
  }
  const Program& floor = programs[0];
  const Program& velmora = programs[2];
  std::printf("%-12s %12.2f %12.2f %12.2f   (target: within 1.50)\n", "velmora/floor",
              Median(velmora.ms) / Median(floor.ms), Median(velmora.cpu) / Median(floor.cpu),
              static_cast<double>(Median(velmora.kb)) / static_cast<double>(Median(floor.kb)));
  return 0;
}
