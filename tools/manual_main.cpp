// arcv-manual: writes the arcv(1) manual page (tools/manual) to the file named by its argument.
#include <cstdio>
#include <string>

#include "tools/manual.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: arcv-manual OUT\n", stderr);
    return 2;
  }
  const std::string page = tools::ManualPage();
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
