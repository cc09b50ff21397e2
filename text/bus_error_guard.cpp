#include "text/bus_error_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace velmora {

namespace {

enum SlotState : int { kFree = 0, kTaken = 1, kLive = 2 };

// One guarded range. The handler trusts begin and end only while the state
// is kLive, which is stored after them and taken away before the range is
// unmapped.
struct Slot {
  std::atomic<int> state{kFree};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> lost{false};
};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::uintptr_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler may only use lock-free atomics");

Slot slots[kGuardedRanges];
// Written once, before our handler is installed, and only read after.
struct sigaction previous {};
std::uintptr_t pageSize = 4096;

// Hands a SIGBUS that is not ours to whoever had it before; with nobody
// before us the process ends the way it would have without us.
void PassOn(int signal, siginfo_t* info, void* context) {
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      previous.sa_sigaction(signal, info, context);
    } else {
      previous.sa_handler(signal);
    }
    return;
  }
  // A sent signal that was ignored stays ignored; a fault never was.
  if (previous.sa_handler == SIG_IGN && (info == nullptr || info->si_code <= 0)) return;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
  // A fault repeats when the handler returns; a signal that was sent is
  // sent again. Either now meets the default action.
  raise(signal);
}

// Only async-signal-safe calls here: atomics, mmap, sigaction, raise.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // si_code > 0: the kernel raised it for a fault; one sent by kill() or
  // sigqueue() carries no address.
  if (info != nullptr && info->si_code > 0) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
      if (slot.state.load(std::memory_order_acquire) != kLive) continue;
      const std::uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
      const std::uintptr_t end = slot.end.load(std::memory_order_relaxed);
      if (address < begin || address >= end) continue;
      // The file ends before this page now; so do the bytes it can give.
      // Zeros from here to the range's end, read-only like the rest, let
      // the interrupted read finish.
      const std::uintptr_t page = address & ~(pageSize - 1);
      void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                         MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (zeros == MAP_FAILED) break;
      slot.lost.store(true);
      errno = savedErrno;
      return;
    }
  }
  errno = savedErrno;
  PassOn(signal, info, context);
}

bool InstallHandler() {
  const long size = sysconf(_SC_PAGESIZE);
  if (size > 0) pageSize = static_cast<std::uintptr_t>(size);
  if (sigaction(SIGBUS, nullptr, &previous) != 0) return false;
  struct sigaction ours {};
  ours.sa_sigaction = OnBusError;
  ours.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&ours.sa_mask);
  return sigaction(SIGBUS, &ours, nullptr) == 0;
}

bool HandlerInstalled() {
  static const bool installed = InstallHandler();
  return installed;
}

}  // namespace

int GuardMappedRange(const void* begin, std::size_t length) {
  if (!HandlerInstalled()) return -1;
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  // The mapping covers whole pages; the tail of the last one is ours too.
  const std::uintptr_t end = (first + length + pageSize - 1) & ~(pageSize - 1);
  for (int index = 0; index < kGuardedRanges; ++index) {
    Slot& slot = slots[index];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) {
      continue;
    }
    slot.begin.store(first, std::memory_order_relaxed);
    slot.end.store(end, std::memory_order_relaxed);
    slot.lost.store(false, std::memory_order_relaxed);
    slot.state.store(kLive, std::memory_order_release);
    return index;
  }
  return -1;
}

bool GuardedRangeLost(int slot) {
  if (slot < 0 || slot >= kGuardedRanges) return false;
  return slots[slot].lost.load();
}

void UnguardMappedRange(int slot) {
  if (slot < 0 || slot >= kGuardedRanges) return;
  slots[slot].state.store(kFree, std::memory_order_release);
}

}  // namespace velmora
