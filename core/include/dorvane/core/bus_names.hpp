#pragma once
// The single-instance hand-off's names on the session bus, derived from the application id.

#include <string>
#include <string_view>

namespace dorvane::core {

inline constexpr std::string_view single_instance_interface = "org.SingleInstance.DBus";
inline constexpr std::string_view single_instance_method = "ExecuteCallback";

// "com.halvik.dorvane-pc" -> "com.halvik.dorvane-pc.SingleInstance"
std::string single_instance_bus_name(std::string_view identifier);

// Every "." becomes "/", every "-" becomes "_", and a leading "/" is added if missing.
std::string single_instance_object_path(std::string_view bus_name);

}  // namespace dorvane::core
