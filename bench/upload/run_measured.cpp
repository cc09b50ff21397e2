// Runs a program and writes what it cost to REPORT as one line:
// "WALL_S CPU_S PEAK_KIB EXIT", wall and CPU (user + system, its children
// included) in seconds with microseconds, peak resident size in KiB (of
// the largest process in its tree). GNU time rounds to 10 ms, too coarse
// for a run of ten small uploads.
//
//   run_measured REPORT PROGRAM [ARGUMENT...]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_measured REPORT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const double start = Now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("run_measured: fork");
    return 2;
  }
  if (child == 0) {
    ::execvp(argv[2], argv + 2);
    std::fprintf(stderr, "run_measured: cannot run %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("run_measured: wait4");
      return 2;
    }
  }
  const double wall = Now() - start;
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) {
    std::perror("run_measured: report");
    return 2;
  }
  std::fprintf(report, "%.6f %.6f %ld %d\n", wall,
               Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss, exitCode);
  std::fclose(report);
  return exitCode;
}
