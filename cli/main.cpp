#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <iostream>

#include "cli/upload_command.h"
#include "text/code_page.h"

int main(int argc, char** argv) {
  // A reader that has gone away (a closed pipe) must not end the program
  // without a word: the failed write is seen and reported instead.
  signal(SIGPIPE, SIG_IGN);
  std::setlocale(LC_ALL, "");
  velmora::SetCodePage(velmora::CodePageOfLocale());
  velmora::TextList arguments(argv + 1, argv + argc);
  velmora::Console console;
  console.errIsTerminal = isatty(STDERR_FILENO) == 1;
  console.in = &std::cin;
  console.inIsTerminal = isatty(STDIN_FILENO) == 1;
  return velmora::RunUploadCommand(arguments, velmora::EndpointFromEnvironment(), std::cout,
                                   std::cerr, console);
}
