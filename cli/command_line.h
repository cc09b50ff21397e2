#pragma once

#include <string>

#include "text/text.h"
#include "upload/link_format.h"

namespace velmora {

// What one run of velmora-upload was asked to do.
struct CommandLine {
  enum class Task {
    Upload,
    History,
    Help,
    Version,
    Refused,
    Import,        // --import FILE
    AddS3,         // --add-s3 NAME --endpoint URL --bucket B ...
    Destinations,  // --destinations
    Use,           // --use NAME
    Delete,        // --delete LINK
    Capture,       // --capture[=KIND]
  };

  Task task = Task::Upload;
  TextList files;                       // Upload: in the order given
  LinkFormat format = LinkFormat::Url;  // Upload: how each link is printed
  bool copy = false;                    // Upload: the printed links also go to the clipboard
  bool stripMetadata = false;           // Upload: post the pictures without their metadata
  int historyCount = 0;                 // History: how many records
  std::string problem;                  // Refused: what was wrong, in English
  std::string captureKind;              // Capture: screen, window, area; empty for any
  Text destination;  // Upload: --to NAME (empty: the current one); Use and AddS3: the name
  Text importFile;   // Import
  Text link;         // Delete
  // AddS3: the bucket's settings as given.
  Text endpoint, bucket, region, publicUrl, profile;
  bool pathStyle = false;
};

// Reads the arguments after the program's name:
//   [--format url|markdown|html|bbcode] [--copy] [--strip-metadata] [--] FILE...
//   --history [N]                 (N a whole number from 1; 20 when left out)
//   [--format F] --capture[=screen|window|area]   (a screenshot; no files)
//   --help | -h | --version
//   --to NAME [--format F] FILE...   (upload to that destination this once)
//   --import FILE | --destinations | --use NAME | --delete LINK
//   --add-s3 NAME --endpoint URL --bucket B [--region R] [--public-url URL]
//            [--path-style] [--profile P]
// "--format=WORD" is taken as well. After "--" every argument is a file;
// "-" alone is a file: one picture from standard input, given at most
// once. --history takes no files, no --format, no --copy and no
// --strip-metadata.
CommandLine ParseCommandLine(const TextList& arguments);

}  // namespace velmora
