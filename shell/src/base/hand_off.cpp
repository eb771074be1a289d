#include "base/hand_off.hpp"

#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

bool is_utf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view raw) {
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    const auto end = raw.find('\0', start);
    args.emplace_back(raw.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return args;
}

GVariant* hand_off_parameters(const std::vector<std::string>& argv, std::string_view cwd) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (const auto& arg : argv) {
    GCharPtr valid(g_utf8_make_valid(arg.c_str(), static_cast<gssize>(arg.size())));
    g_variant_builder_add(&args, "s", valid.get());
  }
  const std::string folder = is_utf8(cwd) ? std::string(cwd) : std::string();
  return g_variant_new("(ass)", &args, folder.c_str());
}

std::optional<HandOff> read_hand_off(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ass)")))
    return std::nullopt;
  HandOff hand_off;
  GVariantIter* list = nullptr;
  const gchar* cwd = nullptr;
  // A variadic call takes the plain pointer's address: no owner can stand in for it there.
  g_variant_get(parameters, "(as&s)", &list, &cwd);
  const GVariantIterPtr iter(list);
  const gchar* arg = nullptr;
  while (g_variant_iter_loop(iter.get(), "&s", &arg)) hand_off.argv.emplace_back(arg);
  hand_off.cwd = cwd;
  return hand_off;
}

}  // namespace dorvane::shell
