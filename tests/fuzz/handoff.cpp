// The hand-off's arguments for any command line and working directory: the input is the
// folder's name, a newline, then the command line as the kernel keeps it (arguments ended by
// NULs). A later launch builds the call's parameters from them and the running process reads
// them back; the input bytes themselves are also read as the serialised parameters of a call
// from anyone on the bus. Property: the parameters are built, every argument arrives as valid
// UTF-8 and unchanged where it was valid, and the folder arrives as it was or, if it was not
// UTF-8, as "".

#include <glib.h>

#include <cstdint>
#include <string>

#include "base/hand_off.hpp"
#include "check.hpp"

namespace {

using dorvane::fuzz::check;
using dorvane::shell::HandOff;

// UTF-8 without a NUL, as every D-Bus string is.
bool is_dbus_string(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

struct Owned {
  GVariant* value;
  explicit Owned(GVariant* v) : value(v ? g_variant_ref_sink(v) : nullptr) {}
  ~Owned() {
    if (value) g_variant_unref(value);
  }
};

void check_command_line(std::string_view raw, const std::vector<std::string>& argv) {
  std::string joined;
  for (const auto& arg : argv) {
    check(arg.find('\0') == std::string::npos, "an argument holds a NUL");
    joined += arg;
    joined += '\0';
  }
  const bool ended = raw.empty() || raw.back() == '\0';
  check(joined == (ended ? std::string(raw) : std::string(raw) + '\0'),
        "the arguments are not the command line's");
}

void check_arrival(const std::vector<std::string>& argv, std::string_view cwd, const HandOff& got) {
  check(got.argv.size() == argv.size(), "arguments are lost or added on the way");
  for (std::size_t i = 0; i < argv.size(); ++i) {
    check(is_dbus_string(got.argv[i]), "an argument arrives that is not UTF-8");
    if (is_dbus_string(argv[i])) check(got.argv[i] == argv[i], "a valid argument arrives changed");
  }
  check(got.cwd == (is_dbus_string(cwd) ? std::string(cwd) : std::string()),
        "the working directory arrives changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view cwd = input.substr(0, newline);
  const std::string_view raw =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  const std::vector<std::string> argv = dorvane::shell::split_command_line(raw);
  check_command_line(raw, argv);

  const Owned parameters(dorvane::shell::hand_off_parameters(argv, cwd));
  check(parameters.value != nullptr, "the parameters are not built");
  const auto received = dorvane::shell::read_hand_off(parameters.value);
  check(received.has_value(), "the parameters are not read back");
  check_arrival(argv, cwd, *received);

  // Through the bus's wire form and back.
  GBytes* bytes = g_variant_get_data_as_bytes(parameters.value);
  const Owned wire(g_variant_new_from_bytes(G_VARIANT_TYPE("(ass)"), bytes, FALSE));
  g_bytes_unref(bytes);
  check(dorvane::shell::read_hand_off(wire.value) == received, "the wire form reads differently");

  // The raw input as the serialised parameters of a call.
  const Owned hostile(
      g_variant_new_from_data(G_VARIANT_TYPE("(ass)"), data, size, FALSE, nullptr, nullptr));
  if (const auto read = dorvane::shell::read_hand_off(hostile.value)) {
    for (const auto& arg : read->argv)
      check(is_dbus_string(arg), "a received argument is not UTF-8");
    check(is_dbus_string(read->cwd), "a received folder is not UTF-8");
  }
  const Owned other(g_variant_new("(s)", "x"));
  check(!dorvane::shell::read_hand_off(other.value), "parameters of another type are read");
  return 0;
}
