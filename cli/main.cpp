#include <unistd.h>

#include <clocale>
#include <iostream>

#include "cli/upload_command.h"
#include "text/code_page.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  velmora::SetCodePage(velmora::CodePageOfLocale());
  velmora::TextList arguments(argv + 1, argv + argc);
  velmora::Console console;
  console.errIsTerminal = isatty(STDERR_FILENO) == 1;
  return velmora::RunUploadCommand(arguments, velmora::EndpointFromEnvironment(), std::cout,
                                   std::cerr, console);
}
