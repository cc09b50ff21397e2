#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "upload/destination.h"

namespace velmora {

// Every destination, the built-in one first, and which one is current.
struct DestinationSet {
  std::vector<Destination> destinations = {BuiltinDestination()};
  std::string current = std::string(kBuiltinDestinationName);

  // The destination named `name`; null when there is none.
  const Destination* Find(std::string_view name) const;
  // The current destination (the built-in one when the name is gone).
  const Destination& Current() const;
};

// $XDG_CONFIG_HOME/velmora/destinations.json, or
// ~/.config/velmora/destinations.json when XDG_CONFIG_HOME is unset, empty or
// relative; none when neither variable gives a place.
std::optional<std::filesystem::path> DestinationsFile();

struct DestinationsLoad {
  DestinationSet set;
  std::string error;  // empty when the file was read or does not exist yet
};

// Reads the destinations. A file that does not exist holds only the
// built-in one; one that cannot be read or understood is an error, and the
// set is then the built-in one alone.
DestinationsLoad LoadDestinations(const std::filesystem::path& file);
// LoadDestinations(DestinationsFile()), with an error when there is no place.
DestinationsLoad LoadDefaultDestinations();

// Writes the set whole: to a temporary file in the same folder (mode 0600:
// a custom uploader's headers often carry a token), flushed, then renamed
// over the file, so that a reader sees the old set or the new one, never
// half of one. The folder is made (0700) when missing. Returns why it
// failed, or "".
std::string SaveDestinations(const std::filesystem::path& file, const DestinationSet& set);

// One destination as the JSON of the destinations file, which is also the
// file `velmora-upload --import` and the window take besides a .sxcu.
std::string DestinationJson(const Destination& destination);

// A destination read from a file: a .sxcu, or one of ours (a JSON object
// with "kind"). Refused (with the reason in English) when it is neither, is
// larger than kMaxSxcuBytes, or names the built-in kind.
std::variant<Destination, std::string> ReadDestinationText(std::string_view text);
std::variant<Destination, std::string> ReadDestinationFile(const std::filesystem::path& file);

// Adds `destination` to the set under its own name or, when that is taken,
// the first free one of "NAME (2)", "NAME (3)", ...; returns the name given.
std::string AddUnderFreeName(DestinationSet& set, Destination destination);

}  // namespace velmora
