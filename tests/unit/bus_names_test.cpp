#include "dorvane/core/bus_names.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

TEST(BusNames, DerivedFromTheApplicationIdentifier) {
  std::string name = single_instance_bus_name("com.halvik.dorvane-pc");
  EXPECT_EQ(name, "com.halvik.dorvane-pc.SingleInstance");
  EXPECT_EQ(single_instance_object_path(name), "/com/halvik/dorvane_pc/SingleInstance");
}

TEST(BusNames, ObjectPathReplacesEverySeparator) {
  struct Case {
    std::string_view name, path;
  };
  for (const Case& c : {
           Case{"a.b.c", "/a/b/c"},
           Case{"a-b-c.d--e", "/a_b_c/d__e"},
           Case{"/already/rooted.x-y", "/already/rooted/x_y"},
           Case{"plain", "/plain"},
           Case{"", "/"},
       }) {
    EXPECT_EQ(single_instance_object_path(c.name), c.path) << c.name;
  }
}

}  // namespace
}  // namespace dorvane::core
