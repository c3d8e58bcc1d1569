// arcv-manual: writes what the build makes from arcv's help texts: the manual page (arcv/docs/manual)
// or the bash or zsh completion (arcv/docs/completion), or the manual as plain text (the help of
// arcv and of each command, then the JSON fields: for a system without man), to the file named
// by its second argument; the page is dated by its third (the release date) or by
// SOURCE_DATE_EPOCH.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arcv/docs/completion.h"
#include "arcv/docs/help.h"
#include "arcv/docs/help_pages.h"
#include "arcv/docs/manual.h"

namespace {

std::string ManualText() {
  std::string text = arcv::HelpText(arcv::Command::None);
  for (const arcv::Command command : arcv::PagedCommands) text += "\n\n" + arcv::HelpText(command);
  return text + "\n\nJSON OUTPUT\n\n" + arcv::JsonFieldsText();
}

}  // namespace

int main(int argc, char** argv) {
  std::string text;
  if (argc == 4 && std::strcmp(argv[1], "man") == 0) {
    text = arcv::ManualPage(arcv::ManualDate(std::getenv("SOURCE_DATE_EPOCH"), argv[3]));
  } else if (argc == 3 && std::strcmp(argv[1], "bash") == 0) {
    text = arcv::BashCompletion();
  } else if (argc == 3 && std::strcmp(argv[1], "zsh") == 0) {
    text = arcv::ZshCompletion();
  } else if (argc == 3 && std::strcmp(argv[1], "text") == 0) {
    text = ManualText();
  } else {
    std::fputs("usage: arcv-manual man OUT RELEASE-DATE | bash OUT | zsh OUT | text OUT\n", stderr);
    return 2;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
