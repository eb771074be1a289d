// The application builder sets the program's WebKit environment before the first plug-in runs:
// the hand-off plug-in starts the bus connection's thread, and changing the environment while
// another thread may read it is undefined.

#include "dorvane/shell/builder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "dorvane/shell/webkit_environment.hpp"

namespace dorvane::shell {
namespace {

class Probe final : public Plugin {
 public:
  explicit Probe(std::vector<std::optional<std::string>>& seen) : seen_(seen) {}
  std::string_view name() const override { return "probe"; }
  Status initialize(const Context&) override {
    for (const auto& choice : webkit_environment) {
      const char* value = std::getenv(choice.name);
      seen_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    // Stops the build here: what comes after needs a display.
    return Status::failure("probed");
  }

 private:
  std::vector<std::optional<std::string>>& seen_;
};

TEST(Builder, SetsTheWebKitEnvironmentBeforeAnyPluginRunsAndKeepsTheUsersOwn) {
  const auto& mine = webkit_environment[0];
  const auto& users = webkit_environment[1];
  unsetenv(mine.name);
  setenv(users.name, "chosen by the user", 1);

  std::vector<std::optional<std::string>> seen;
  Builder builder;
  builder.plugin(std::make_unique<Probe>(seen));
  const auto app = std::move(builder).build(Context{});
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "probe: probed");

  ASSERT_EQ(seen.size(), std::size(webkit_environment));
  EXPECT_EQ(seen[0], std::string(mine.value));
  EXPECT_EQ(seen[1], "chosen by the user");
  unsetenv(mine.name);
  unsetenv(users.name);
}

// Mesa's drawing threads are only let go while WebKit draws without compositing.
TEST(Builder, LeavesTheGlDriverAloneWhenTheUserTurnedCompositingOn) {
  for (const auto& [compositing, threads] :
       {std::pair<const char*, std::optional<std::string>>{nullptr, "0"},
        {"1", "0"},
        {"0", std::nullopt}}) {
    SCOPED_TRACE(compositing ? compositing : "(not set)");
    unsetenv("LP_NUM_THREADS");
    if (compositing)
      setenv("WEBKIT_DISABLE_COMPOSITING_MODE", compositing, 1);
    else
      unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    std::vector<std::optional<std::string>> seen;
    Builder builder;
    builder.plugin(std::make_unique<Probe>(seen));
    ASSERT_FALSE(std::move(builder).build(Context{}));
    const char* now = std::getenv("LP_NUM_THREADS");
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, threads);
  }
  unsetenv("LP_NUM_THREADS");
  unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
}

}  // namespace
}  // namespace dorvane::shell
