#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora::testing {

// A body that starts as a picture and is something else as well: a whole
// picture with a ZIP, an ELF program, a page or a script after its end, or
// a picture's first bytes followed by one. The host must refuse each.
struct Polyglot {
  std::string name;  // for test output
  std::string bytes;
  std::string cause;  // what the refusal must say
};

void PrintTo(const Polyglot& polyglot, std::ostream* out);

// Of every format the host takes, with each kind of stowaway.
std::vector<Polyglot> PolyglotsOfEveryFormat(unsigned seed);

}  // namespace velmora::testing
