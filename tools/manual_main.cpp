// arcv-manual: writes what the build makes from arcv's help texts: the manual page (tools/manual)
// or the bash or zsh completion (tools/completion), to the file named by its second argument.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/completion.h"
#include "tools/manual.h"

int main(int argc, char** argv) {
  std::string text;
  if (argc == 3 && std::strcmp(argv[1], "man") == 0) {
    text = tools::ManualPage();
  } else if (argc == 3 && std::strcmp(argv[1], "bash") == 0) {
    text = tools::BashCompletion();
  } else if (argc == 3 && std::strcmp(argv[1], "zsh") == 0) {
    text = tools::ZshCompletion();
  } else {
    std::fputs("usage: arcv-manual man|bash|zsh OUT\n", stderr);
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
