# Turns the page's files into host/ingest's web_files.cpp: each file one raw
# string, so that the host serves the page from its own binary, without
# files beside it. Run by the build (cmake -P) whenever one of them changes.
#   -DSOURCE_DIR=<host/web> -DOUTPUT=<generated .cpp>
set(names index.html app.js app.css)
set(delimiter "velmora_web")
set(entries "")
foreach(name IN LISTS names)
  file(READ "${SOURCE_DIR}/${name}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} holds the raw string's end marker )${delimiter}\"")
  endif()
  string(APPEND entries "    {\"${name}\", R\"${delimiter}(${text})${delimiter}\"},\n")
endforeach()
list(LENGTH names count)
file(WRITE "${OUTPUT}"
"// Made by host/web/embed.cmake from the files in host/web/; edit those.
#include \"host/ingest/web_files.h\"

#include <array>

namespace velmora::host {

std::span<const WebFile> WebFiles() {
  static constexpr std::array<WebFile, ${count}> kFiles{{
${entries}  }};
  return kFiles;
}

}  // namespace velmora::host
")
