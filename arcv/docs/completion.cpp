// arcv/docs/completion: the bash and zsh completion scripts from the help texts. The commands and
// their aliases come from the overview's command list, each command's options from its page
// and the common options, and whether its first operand is an archive from its usage.
#include "arcv/docs/completion.h"

#include <vector>

#include "arcv/docs/help.h"
#include "arcv/docs/help_pages.h"
#include "arcv/cli/options.h"

namespace arcv {
namespace {

constexpr const char* ArchiveGlob = "arv|ARV|exe|EXE|a[0-9][0-9]|A[0-9][0-9]";

enum class ValueKind : std::uint8_t { Flag, Folder, Nothing, Choices, File };

struct CommandInfo {
  std::vector<std::string> names;  // the command and its aliases
  std::string text;                // what it does, from the overview
  std::vector<HelpOption> options;
  bool archives = false;  // its first operand is an ARCHIVE
  bool help = false;      // the help command, whose operand is a command name
};

ValueKind KindOf(const HelpOption& option) {
  if (option.value.empty()) return ValueKind::Flag;
  if (option.choices.size() > 1) return ValueKind::Choices;
  if (option.value == "DIR") return ValueKind::Folder;
  if (option.value == "N" || option.value == "BYTES" || option.value == "PATTERN" || option.value == "TIME") {
    return ValueKind::Nothing;
  }
  return ValueKind::File;
}

std::string Joined(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += separator;
    out += word;
  }
  return out;
}

std::vector<CommandInfo> ReadCommands() {
  std::vector<CommandInfo> commands;
  for (const HelpBlock& block : ReadHelpPage(HelpText(Command::None))) {
    if (block.kind != HelpBlock::Kind::List || block.heading != "Commands") continue;
    for (const HelpEntry& entry : block.entries) {
      CommandInfo info;
      info.text = entry.text;
      std::string word;
      for (std::size_t at = 0; at <= entry.term.size(); ++at) {
        const char c = at < entry.term.size() ? entry.term[at] : ' ';
        if (c != ' ' && c != ',') {
          word += c;
          continue;
        }
        if (word.empty()) continue;
        if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string::npos) break;
        info.names.push_back(word);
        word.clear();
      }
      if (info.names.empty()) continue;
      for (const Command command : PagedCommands) {
        if (info.names[0] != CommandName(command)) continue;
        const std::string page = HelpText(command);
        info.options = HelpOptions(page);
        // The common options, which the page leaves to the tool's help.
        const std::vector<HelpOption> common = HelpOptions(CommonOptionsText());
        info.options.insert(info.options.end(), common.begin(), common.end());
        const std::string usage = std::string("Usage: arcv ") + CommandName(command) + " ARCHIVE";
        info.archives = page.rfind(usage, 0) == 0;
      }
      info.help = info.names[0] == "help";
      commands.push_back(info);
    }
  }
  return commands;
}

std::vector<std::string> OfferedNames(const std::vector<HelpOption>& options) {
  std::vector<std::string> names;
  for (const HelpOption& option : options) {
    for (const std::string& name : option.names) {
      const bool joined = KindOf(option) == ValueKind::Choices && name.rfind("--", 0) == 0;
      names.push_back(joined ? name + "=" : name);
    }
  }
  return names;
}

// ---- bash --------------------------------------------------------------------------------------

std::string BashValues(const std::vector<HelpOption>& options, const std::string& indent) {
  std::string byPrevious;
  std::string byCurrent;
  for (const HelpOption& option : options) {
    const ValueKind kind = KindOf(option);
    if (kind == ValueKind::Flag) continue;
    std::string action;
    switch (kind) {
      case ValueKind::Folder: action = "_filedir -d\n"; break;
      case ValueKind::File: action = "_filedir\n"; break;
      case ValueKind::Choices:
        action = "COMPREPLY=($(compgen -W \"" + Joined(option.choices, " ") + "\" -- \"$cur\"))\n";
        break;
      case ValueKind::Nothing:
      case ValueKind::Flag: break;
    }
    byPrevious += indent + "    " + Joined(option.names, " | ") + ")\n";
    if (!action.empty()) byPrevious += indent + "        " + action;
    byPrevious += indent + "        return\n" + indent + "        ;;\n";
    if (kind != ValueKind::Choices) continue;
    for (const std::string& name : option.names) {
      if (name.rfind("--", 0) != 0) continue;
      byCurrent += indent + "    " + name + "=*)\n" + indent + "        COMPREPLY=($(compgen -W \"" +
                   Joined(option.choices, " ") + "\" -- \"${cur#*=}\"))\n" + indent + "        return\n" + indent +
                   "        ;;\n";
    }
  }
  std::string out;
  if (!byPrevious.empty()) out += indent + "case $prev in\n" + byPrevious + indent + "esac\n";
  if (!byCurrent.empty()) out += indent + "case $cur in\n" + byCurrent + indent + "esac\n";
  return out;
}

// ---- zsh ---------------------------------------------------------------------------------------

// A description for zsh: the text up to its first pause, quoted for an _arguments rule in single quotes.
std::string ZshText(const std::string& text) {
  std::string shortText = text.substr(0, text.find_first_of(";(."));
  shortText = TrimBlanks(shortText.substr(0, 70));
  std::string out;
  for (char c : shortText) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == '[' || c == ']' || c == ':' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ZshSpecs(const std::vector<HelpOption>& options, const std::string& indent) {
  std::string out;
  for (const HelpOption& option : options) {
    const ValueKind kind = KindOf(option);
    std::string action;
    switch (kind) {
      case ValueKind::Flag: break;
      case ValueKind::Folder: action = ":" + option.value + ":_directories"; break;
      case ValueKind::File: action = ":" + option.value + ":_files"; break;
      case ValueKind::Nothing: action = ":" + option.value + ": "; break;
      case ValueKind::Choices: action = ":value:(" + Joined(option.choices, " ") + ")"; break;
    }
    for (const std::string& name : option.names) {
      const bool isLong = name.rfind("--", 0) == 0;
      const std::string form = kind == ValueKind::Flag ? "" : isLong ? "=" : "+";
      out += indent + "'*" + name + form + "[" + ZshText(option.text) + "]" + action + "' \\\n";
    }
  }
  return out;
}

}  // namespace

std::string BashCompletion() {
  const std::vector<CommandInfo> commands = ReadCommands();
  const std::vector<HelpOption> top = HelpOptions(HelpText(Command::None));
  std::vector<std::string> skipped;  // options before the command that take a value
  for (const HelpOption& option : top) {
    if (KindOf(option) != ValueKind::Flag) skipped.insert(skipped.end(), option.names.begin(), option.names.end());
  }
  std::vector<std::string> words;
  std::vector<std::string> paged;
  for (const CommandInfo& command : commands) {
    words.insert(words.end(), command.names.begin(), command.names.end());
    if (!command.options.empty()) paged.push_back(command.names[0]);
  }
  const std::vector<std::string> topNames = OfferedNames(top);
  words.insert(words.end(), topNames.begin(), topNames.end());

  std::string out =
      "# bash completion of arcv (setup16), made from arcv's help texts: its commands, each\n"
      "# command's options, the values of the options that take one, and archive files where an\n"
      "# ARCHIVE stands.\n"
      "\n"
      "_arcv()\n"
      "{\n"
      "    local cur prev words cword\n"
      "    _init_completion -n = || return\n"
      "\n"
      "    # The command is the first word that is neither an option nor an option's value.\n"
      "    local command=\"\" i\n"
      "    for ((i = 1; i < cword; i++)); do\n"
      "        case ${words[i]} in\n";
  if (!skipped.empty()) out += "            " + Joined(skipped, " | ") + ") ((i++)) ;;\n";
  out +=
      "            -*) ;;\n"
      "            *)\n"
      "                command=${words[i]}\n"
      "                break\n"
      "                ;;\n"
      "        esac\n"
      "    done\n"
      "\n"
      "    local options operand=files\n"
      "    case $command in\n"
      "        \"\")\n" +
      BashValues(top, "            ") + "            options=\"" + Joined(words, " ") + "\"\n" + "            ;;\n";
  for (const CommandInfo& command : commands) {
    out += "        " + Joined(command.names, " | ") + ")\n";
    if (command.help) {
      out += "            COMPREPLY=($(compgen -W \"" + Joined(paged, " ") + "\" -- \"$cur\"))\n" +
             "            return\n            ;;\n";
      continue;
    }
    out += BashValues(command.options, "            ") + "            options=\"" +
           Joined(OfferedNames(command.options), " ") + "\"\n";
    if (command.archives) out += "            operand=archives\n";
    out += "            ;;\n";
  }
  out += std::string() +
         "        *) return ;;\n"
         "    esac\n"
         "\n"
         "    if [[ -z $command || $cur == -* ]]; then\n"
         "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace\n"
         "        return\n"
         "    fi\n"
         "    if [[ $operand == archives ]]; then\n"
         "        _filedir '@(" +
         ArchiveGlob +
         ")'\n"
         "    else\n"
         "        _filedir\n"
         "    fi\n"
         "} &&\n"
         "    complete -F _arcv arcv\n";
  return out;
}

std::string ZshCompletion() {
  const std::vector<CommandInfo> commands = ReadCommands();
  std::string out =
      "#compdef arcv\n"
      "# zsh completion of arcv (setup16), made from arcv's help texts: its commands, each\n"
      "# command's options, the values of the options that take one, and archive files where an\n"
      "# ARCHIVE stands.\n"
      "\n"
      "_arcv_commands() {\n"
      "  local -a commands\n"
      "  commands=(\n";
  std::vector<std::string> paged;
  for (const CommandInfo& command : commands) {
    for (const std::string& name : command.names) out += "    '" + name + ":" + ZshText(command.text) + "'\n";
    if (!command.options.empty()) paged.push_back(command.names[0]);
  }
  out += std::string() +
         "  )\n"
         "  _describe -t commands 'arcv command' commands\n"
         "}\n"
         "\n"
         "local curcontext=$curcontext state line ret=1\n"
         "_arguments -C \\\n" +
         ZshSpecs(HelpOptions(HelpText(Command::None)), "  ") +
         "  '1: :_arcv_commands' '*:: :->arguments' && ret=0\n"
         "\n"
         "if [[ $state == arguments ]]; then\n"
         "  curcontext=${curcontext%:*:*}:arcv-$words[1]:\n"
         "  case $words[1] in\n";
  for (const CommandInfo& command : commands) {
    out += "    " + Joined(command.names, "|") + ")\n";
    if (command.help) {
      out += "      _arguments '1:command:(" + Joined(paged, " ") + ")' && ret=0\n      ;;\n";
      continue;
    }
    out += "      _arguments \\\n" + ZshSpecs(command.options, "        ");
    out += command.archives ? std::string("        '*:archive:_files -g \"*.(") + ArchiveGlob + ")(-.)\"'"
                            : std::string("        '*:file:_files'");
    out += " && ret=0\n      ;;\n";
  }
  out += "  esac\nfi\n\nreturn ret\n";
  return out;
}

}  // namespace arcv
