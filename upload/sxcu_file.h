#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

// Name and value pairs in the order the file gives them (Parameters,
// Headers, Arguments): the order goes on the wire and back into the file.
using SxcuPairs = std::vector<std::pair<std::string, std::string>>;

// How the picture travels in the request body: as the file part of a
// multipart/form-data form, or as the whole body.
enum class SxcuBody { MultipartFormData, Binary };

// A ShareX custom uploader (.sxcu), as far as an image upload goes: all that
// ReadSxcu accepts, kept so that WriteSxcu gives it back. Texts are UTF-8
// and hold the file's own syntax ({json:...}, {filename}, ...) unevaluated;
// a file in the syntax before ShareX 14 is already migrated.
struct CustomUploader {
  std::string version;                 // the file's; 14.0.0 when it had none or was migrated
  std::string name;                    // never empty: the request URL's host when the file has none
  std::string destinationType;         // as written, e.g. "ImageUploader, FileUploader"
  std::string requestMethod = "POST";  // POST or PUT (upper case)
  std::string requestUrl;              // without a query: that moved into `parameters`
  SxcuPairs parameters;                // the query, names and values unencoded
  SxcuPairs headers;
  SxcuBody body = SxcuBody::MultipartFormData;
  std::string fileFormName;  // the file part's field name (MultipartFormData)
  SxcuPairs arguments;       // the form's other fields (MultipartFormData)
  std::string url;           // the link; empty: the whole reply body
  std::string thumbnailUrl;
  std::string deletionUrl;
  std::string errorMessage;
  // A PEM file of authorities trusted for this destination besides the
  // system's. Never read from nor written to a .sxcu: a file from the web
  // must not choose whom the program trusts; the destinations store keeps it.
  std::string caFile;

  friend bool operator==(const CustomUploader&, const CustomUploader&) = default;
};

// Why a file was refused: the field it is about (as the file names it, e.g.
// "Body", "URL", "Headers.Authorization") and why, in plain words.
struct SxcuProblem {
  std::string field;
  std::string why;

  friend bool operator==(const SxcuProblem&, const SxcuProblem&) = default;
};

// The most bytes of a .sxcu that ReadSxcu looks at; a larger one is refused.
inline constexpr std::size_t kMaxSxcuBytes = 256 * 1024;

// Reads a .sxcu and checks everything in it that an upload will use: the
// body type, the method, the URL, every expression's syntax and functions.
// A file that uses what this program does not do (another body, an input
// box, old-syntax references to a RegexList) is refused with the field named,
// so it fails here and not at the first upload.
std::variant<CustomUploader, SxcuProblem> ReadSxcu(std::string_view json);

// The uploader as .sxcu JSON text (current syntax), which ReadSxcu reads
// back to the same value (caFile aside).
std::string WriteSxcu(const CustomUploader& uploader);

}  // namespace velmora
