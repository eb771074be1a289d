// Writes the manual page and the shell completions from the program's one table of options, so
// that none of them can name an option the program does not take or miss one it does.
//
//   gen-cli-docs man|bash|zsh|fish <out> [version]
//
// The output is rewritten only when its text changes.

#include <cstdio>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dorvane/core/command_line.hpp"
#include "dorvane/core/countdown.hpp"
#include "generated_source.hpp"

using dorvane::core::OptionSpec;
using dorvane::core::OptionValue;

namespace {

// The fixed texts below also spell this name out, so a rename has to change them too.
constexpr std::string_view program = "dorvane-pc";

// Replaces in one pass from left to right. The search resumes behind the inserted text, so a
// replacement may contain what it replaces, as when a backslash becomes a backslash and "e". The
// searched text must not be empty, since find would then match at every position and the loop
// would not end.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Text for roff: backslashes and hyphens escaped, and no line that starts with a control
// character.
std::string roff(std::string_view text) {
  // Backslashes go first; the other way round, the backslash put before a hyphen would itself be
  // escaped. So a\b-c becomes a\eb\-c.
  std::string out = replaced(replaced(std::string(text), "\\", "\\e"), "-", "\\-");
  // "\&" prints nothing but keeps the dot or quote from being the first character. Only the start
  // of the text is looked at, so callers pass text of a single line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

bool takes_words(const OptionSpec& option) { return option.value == OptionValue::command; }

// Text from the option table goes through roff(), while the prose here is already escaped by hand.
// The version lands unescaped inside a quoted .TH argument, so it must hold no double quote.
std::string man_page(std::string_view version) {
  std::ostringstream out;
  out << ".\\\" The manual page of dorvane-pc, made at build time from its table of options.\n"
      << ".TH DORVANE\\-PC 1 \"\" \"dorvane-pc " << version << "\" \"User Commands\"\n"
      << ".nh\n.ad l\n"
      << ".SH NAME\n"
      << "dorvane\\-pc \\- power the computer off after a countdown that can be cancelled\n"
      << ".SH SYNOPSIS\n"
      << ".B dorvane\\-pc\n[\\fIOPTION\\fR]...\n"
      << ".SH DESCRIPTION\n"
      << "Without an option, shows an overlay with a countdown of "
      << dorvane::core::default_countdown_seconds
      << " seconds; at zero the computer powers off. Cancel, or Esc, stops it, and Dorvane waits "
         "in the tray, whose menu shuts down, restarts or schedules either for later. A later "
         "launch hands its options to the running Dorvane and ends.\n"
      << ".PP\n"
      << "A new schedule replaces the old one. What waits for something (\\-\\-after, "
         "\\-\\-when\\-idle, \\-\\-after\\-playback, \\-\\-when\\-quiet) can be combined: all "
         "must hold. \\-\\-in or \\-\\-at given with them is the latest moment. Nothing but "
         "these options and their values is taken.\n"
      << ".SH OPTIONS\n";
  // .TP takes the next line as the tag and what follows as the indented description. Everything
  // about the option's spelling therefore stays on one line, and the help starts after the
  // newline.
  for (const auto& option : dorvane::core::options) {
    out << ".TP\n";
    // A zero short_name means that the option has only its long form.
    if (option.short_name) out << "\\fB\\-" << option.short_name << "\\fR, ";
    out << "\\fB\\-\\-" << roff(option.name) << "\\fR";
    // A required value follows the name bare, an optional one stands in brackets, and a command is
    // shown after a separate "--". Any other kind prints just the name.
    if (option.value == OptionValue::required)
      out << " \\fI" << roff(option.value_name) << "\\fR";
    else if (option.value == OptionValue::optional)
      out << " [\\fI" << roff(option.value_name) << "\\fR]";
    else if (takes_words(option))
      out << " \\fB\\-\\-\\fR \\fI" << roff(option.value_name) << "\\fR";
    out << "\n" << roff(dorvane::core::option_help(option)) << "\n";
  }
  // Exit codes, paths and examples are fixed text, not taken from the table, so they have to be
  // kept in step with the program by hand.
  out << ".SH \"EXIT STATUS\"\n"
      << "0 when done, 2 for a command line that cannot be read (one line on the error output "
         "says why; the running Dorvane is not told).\n"
      << ".SH FILES\n"
      << ".TP\n.I ~/.config/dorvane\\-pc/settings.ini\nThe user's settings, such as "
         "countdown\\-seconds.\n"
      << ".TP\n.I ~/.local/state/dorvane\\-pc/schedule\nThe schedule, kept across a restart of "
         "Dorvane.\n"
      << ".SH EXAMPLES\n"
      << ".TP\n.B dorvane\\-pc \\-\\-in 30m\nPower off in 30 minutes.\n"
      << ".TP\n.B dorvane\\-pc \\-\\-after rsync \\-\\-at 23:30\nPower off once no rsync runs, "
         "at 23:30 at the latest.\n"
      << ".TP\n.B dorvane\\-pc \\-\\-cancel\nCancel what is scheduled.\n"
      << ".SH \"SEE ALSO\"\n"
      << ".BR systemctl (1),\n.BR shutdown (8)\n";
  return out.str();
}

// The options that take a value in the next word, for the shells that must skip it.
std::string value_options(std::string_view separator) {
  std::string out;
  // The separator is added only once something is there, so "|" gives the form --in|--at, ready to
  // be a pattern of a shell case.
  for (const auto& option : dorvane::core::options)
    if (option.value == OptionValue::required)
      out += (out.empty() ? "" : std::string(separator)) + "--" + std::string(option.name);
  return out;
}

std::string bash_completion() {
  std::string words;
  for (const auto& option : dorvane::core::options) {
    if (option.short_name) words += std::string("-") + option.short_name + " ";
    words += "--" + std::string(option.name) + " ";
  }
  // Drops the space after the last word. This relies on the table having at least one option, as
  // pop_back on an empty string is undefined.
  words.pop_back();
  std::ostringstream out;
  // The script looks for "--" first, so that words of the command are not taken for options. With
  // "-- rsync fi" the word right after "--" completes as a command and the later "fi" as a file.
  // Next, --after offers the names of the user's processes; it is cut from the second case pattern
  // because it has its own branch. The other options with a required value return without
  // suggestions, and in any other place the option words are offered.
  out << "# bash completion for dorvane-pc, made at build time from its table of options.\n"
      << "_dorvane_pc() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} i\n"
      << "  # After \"--\" come a command and its arguments.\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    if [[ ${COMP_WORDS[i]} == -- ]]; then\n"
      << "      if ((i + 1 == COMP_CWORD)); then\n"
      << "        COMPREPLY=($(compgen -c -- \"$cur\"))\n"
      << "      else\n"
      << "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      << "      fi\n"
      << "      return\n"
      << "    fi\n"
      << "  done\n"
      << "  case $prev in\n"
      << "    --after)\n"
      << "      COMPREPLY=($(compgen -W \"$(ps -u \"$(id -u)\" -o comm= 2>/dev/null)\" -- "
         "\"$cur\"))\n"
      << "      return ;;\n"
      << "    " << replaced(value_options("|"), "--after|", "") << ")\n"
      << "      return ;;\n"
      << "  esac\n"
      << "  COMPREPLY=($(compgen -W \"" << words << "\" -- \"$cur\"))\n"
      << "}\n"
      << "complete -F _dorvane_pc " << program << "\n";
  return out.str();
}

// A description inside one of the single-quoted words that zsh's `_arguments` takes.
std::string zsh_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
    // quote added and the word reopened: it's becomes it'\''s. Brackets and colons separate the
    // parts of an `_arguments` spec and need a backslash to count as text.
    if (c == '\'')
      out += "'\\''";
    else if (c == '[' || c == ']' || c == '\\' || c == ':')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out;
}

// Builds a single `_arguments` call with one spec per line. Each option line ends in a backslash
// to continue the call, so the closing line for the command's words has to come last and has none.
std::string zsh_completion() {
  std::ostringstream out;
  out << "#compdef " << program << "\n"
      << "# zsh completion for dorvane-pc, made at build time from its table of options.\n"
      << "_arguments -s \\\n";
  for (const auto& option : dorvane::core::options) {
    const std::string help = zsh_text(dorvane::core::option_help(option));
    const std::string name = "--" + std::string(option.name);
    // One colon introduces a required value and two an optional one. The part after the value's
    // name says how to complete it: --after lists processes, while a lone space shows the name
    // without offering matches.
    std::string value;
    if (option.value == OptionValue::required)
      value = ":" + zsh_text(option.value_name) +
              (option.name == "after" ? ":_pids" : std::string(": "));
    else if (option.value == OptionValue::optional)
      value = "::" + zsh_text(option.value_name) + ": ";
    // With "=" zsh accepts the value after an equals sign or as the next word; with "=-" only
    // after the equals sign, so an optional value does not swallow the next word.
    const std::string spelled = option.value == OptionValue::required   ? name + "="
                                : option.value == OptionValue::optional ? name + "=-"
                                                                        : name;
    // The list in parentheses stops zsh from offering one spelling once the other is given. The
    // quotes close around the braces because the shell must expand them, making two specs that
    // share the same help and value.
    if (option.short_name)
      out << "  '(-" << option.short_name << " " << name << ")'{-" << option.short_name << ","
          << name << "}'[" << help << "]" << value << "' \\\n";
    else
      out << "  '" << spelled << "[" << help << "]" << value << "' \\\n";
  }
  // Whatever follows "--" is a command with its arguments.
  out << "  '*::command:_normal'\n";
  return out.str();
}

// A description inside fish's single quotes.
std::string fish_text(std::string_view text) {
  // Backslashes are doubled before quotes are escaped; otherwise the backslash added for a quote
  // would be doubled too and the quote would end the string.
  return replaced(replaced(std::string(text), "\\", "\\\\"), "'", "\\'");
}

// File names are switched off for the whole command first. The options then apply only while no
// "--" has been typed, and the last line takes over after it, completing the rest as a command of
// its own.
std::string fish_completion() {
  std::ostringstream out;
  out << "# fish completion for dorvane-pc, made at build time from its table of options.\n"
      << "complete -c " << program << " -f\n";
  for (const auto& option : dorvane::core::options) {
    out << "complete -c " << program << " -n 'not __fish_seen_subcommand_from --'";
    if (option.short_name) out << " -s " << option.short_name;
    out << " -l " << option.name;
    // -r tells fish that the option needs a value. An optional value gets no such mark, so the
    // option can stand alone.
    if (option.value == OptionValue::required) {
      out << " -r";
      if (option.name == "after") out << " -a '(__fish_complete_pids)'";
    }
    out << " -d '" << fish_text(dorvane::core::option_help(option)) << "'\n";
  }
  // Whatever follows "--" is a command with its arguments.
  out << "complete -c " << program
      << " -n '__fish_seen_subcommand_from --' -x -a '(__fish_complete_subcommand -- --)'\n";
  return out.str();
}

}  // namespace

// Returns 2 when arguments are missing and 1 when generating or writing fails, so a build step
// that runs it stops in both cases.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s man|bash|zsh|fish <out> [version]\n", argv[0]);
    return 2;
  }
  try {
    const std::string_view kind = argv[1];
    std::string text;
    if (kind == "man")
      text = man_page(argc > 3 ? argv[3] : "");
    else if (kind == "bash")
      text = bash_completion();
    else if (kind == "zsh")
      text = zsh_completion();
    else if (kind == "fish")
      text = fish_completion();
    else
      throw std::runtime_error("unknown output " + std::string(kind));
    // Reached only with the complete text in hand: an unknown kind throws before this and leaves
    // the existing output untouched.
    generated_source::write_if_changed(argv[2], text);
  } catch (const std::exception& error) {
    // Failures to read or write the output also arrive here, since write_if_changed reports them
    // by throwing.
    std::fprintf(stderr, "gen-cli-docs: %s\n", error.what());
    return 1;
  }
  return 0;
}
