#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Whether `path` is a JSON path of the subset custom uploaders use: names
// joined by dots, [index], ['quoted name'] or ["quoted name"], with the
// leading "$." optional. Returns the words of the first problem, or nothing.
std::optional<std::string> JsonPathProblem(std::string_view path);

// The value at `path` in the JSON text `json`: a string as it is, a number,
// true or false as written, an object or array as compact JSON, null as
// empty. Nothing when the text is no JSON, the path is bad or leads nowhere.
std::optional<std::string> JsonPathValue(std::string_view json, std::string_view path);

}  // namespace velmora
