#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::host {

// The boundary of a multipart/form-data Content-Type, or nothing when the
// type is another one or its boundary is missing or invalid.
std::optional<std::string> FormDataBoundary(std::string_view contentType);
bool IsFormData(std::string_view contentType);

// What a part's head says about it.
struct PartHead {
  std::string name;
  std::optional<std::string> fileName;
  std::string contentType;

  // Whether the part is a file upload: it has a file name, or it declares
  // a picture or raw bytes as its type.
  bool carriesFile() const;
};

// Reads a multipart body as it arrives, in pieces of any size, and tells a
// sink about its parts. The boundary may appear inside a part's data in
// every way but the exact delimiter, and pieces may cut the delimiter
// anywhere.
class MultipartReader final {
 public:
  class Sink {
   public:
    virtual ~Sink() = default;
    // Each returns false to stop reading.
    virtual bool begin(const PartHead& head) = 0;
    virtual bool data(const char* bytes, std::size_t size) = 0;
    virtual bool end() = 0;
  };

  MultipartReader(const std::string& boundary, Sink& sink);

  // False once the body is malformed or the sink stopped; later calls do
  // nothing then.
  bool feed(const char* bytes, std::size_t size);
  // The closing delimiter has come.
  bool complete() const { return state_ == State::Epilogue; }
  bool malformed() const { return state_ == State::Malformed; }

 private:
  enum class State { Preamble, AfterDelimiter, Headers, Data, Epilogue, Malformed, Stopped };

  bool step();
  bool fail() {
    state_ = State::Malformed;
    return false;
  }
  bool stop() {
    state_ = State::Stopped;
    return false;
  }
  void parseHeaderLine(std::string_view line);

  std::string delimiter_;  // CR LF "--" boundary
  Sink& sink_;
  State state_ = State::Preamble;
  std::string pending_;
  PartHead part_;
  std::size_t headerBytes_ = 0;
};

}  // namespace velmora::host
