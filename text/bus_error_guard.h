#pragma once

#include <cstddef>

namespace velmora {

// How many mapped ranges can be guarded at once; a mapping beyond these is
// not made (its caller reads a copy instead).
inline constexpr int kGuardedRanges = 64;

// Guards the read-only file mapping [begin, begin + length): when the file
// is cut short under it (another program truncates it) and a read touches
// a page past the new end, the kernel's SIGBUS, which would end the
// process, is caught and the rest of the range, from that page on, becomes
// zeros, so the read goes on and the range is marked lost. A SIGBUS at any
// other address goes to whatever handled it before (or ends the process as
// it always would).
//
// This is process-wide state on purpose: a signal handler is one per
// process, and it can only find the ranges through a fixed table it reads
// without locks (a handler may take no lock, and allocate nothing).
//
// Returns the guard's slot, or -1 when every slot is taken or the handler
// could not be installed.
int GuardMappedRange(const void* begin, std::size_t length);

// Whether a read has met the end of the file in the range guarded by
// `slot` since it was guarded: the range then holds zeros for bytes the file
// no longer has.
bool GuardedRangeLost(int slot);

// Stops guarding; called before the range is unmapped, and frees the slot.
void UnguardMappedRange(int slot);

}  // namespace velmora
