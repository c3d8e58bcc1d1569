// arcv/docs/completion: arcv's bash and zsh completion, made from the help texts (read back by
// arcv/docs/help_pages), so that every command and option the help lists is offered, with the
// values its placeholder names: DIR a folder, N or BYTES nothing, a|b|c those words, any other
// a file; and archive files where a command's usage starts with ARCHIVE. The build writes them
// with arcv-manual.
#pragma once

#include <string>

namespace arcv {

[[nodiscard]] std::string BashCompletion();
[[nodiscard]] std::string ZshCompletion();

}  // namespace arcv
