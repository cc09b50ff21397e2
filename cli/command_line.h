#pragma once

#include <string>

#include "text/text.h"
#include "upload/link_format.h"

namespace velmora {

// What one run of velmora-upload was asked to do.
struct CommandLine {
  enum class Task { Upload, History, Help, Version, Refused };

  Task task = Task::Upload;
  TextList files;                       // Upload: in the order given
  LinkFormat format = LinkFormat::Url;  // Upload: how each link is printed
  bool stripMetadata = false;           // Upload: post the pictures without their metadata
  int historyCount = 0;                 // History: how many records
  std::string problem;                  // Refused: what was wrong, in English
};

// Reads the arguments after the program's name:
//   [--format url|markdown|html|bbcode] [--strip-metadata] [--] FILE...
//   --history [N]                 (N a whole number from 1; 20 when left out)
//   --help | -h | --version
// "--format=WORD" is taken as well. After "--" every argument is a file;
// "-" alone is a file: one picture from standard input, given at most
// once. --history takes no files, no --format and no --strip-metadata.
CommandLine ParseCommandLine(const TextList& arguments);

}  // namespace velmora
