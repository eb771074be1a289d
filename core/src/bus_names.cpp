#include "dorvane/core/bus_names.hpp"

namespace dorvane::core {

std::string single_instance_bus_name(std::string_view identifier) {
  return std::string(identifier) + ".SingleInstance";
}

std::string single_instance_object_path(std::string_view bus_name) {
  std::string path;
  path.reserve(bus_name.size() + 1);
  if (!bus_name.starts_with('/')) path.push_back('/');
  for (char c : bus_name) {
    // Object path elements allow only letters, digits and "_".
    path.push_back(c == '.' ? '/' : c == '-' ? '_' : c);
  }
  return path;
}

}  // namespace dorvane::core
