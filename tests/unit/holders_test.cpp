// Who holds a power-off off: the busy list, each holder once, and what "when done" waits for.

#include "dorvane/core/holders.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace dorvane::core {

// Printed in the failures of the tables below.
bool operator==(const BusyHolder& a, const BusyHolder& b) {
  // Stands outside the unnamed namespace so that comparisons of whole vectors find it through
  // argument-dependent lookup.
  return a.who == b.who && a.why == b.why && a.delays_only == b.delays_only;
}
// The mark for a delay shows up in the output because two holders may differ in nothing else.
void PrintTo(const BusyHolder& holder, std::ostream* out) {
  *out << '{' << holder.who << " | " << holder.why << (holder.delays_only ? " | delays}" : "}");
}

namespace {

using nlohmann::json;

// Builds a lock as the login manager lists it. `what` may name several things separated by colons,
// and a PID of 0 means that the holder's process is not known.
PowerHolder logind(std::string what, std::string who, std::string why, std::string mode,
                   std::uint32_t pid = 0) {
  PowerHolder holder{std::move(what), std::move(who), std::move(why), std::move(mode)};
  holder.pid = pid;
  return holder;
}

// gnome-session's application as the shell reads it: named by its desktop entry, and known
// also by its id and its program.
PowerHolder session_app(std::string what, std::string name, std::string why,
                        std::vector<std::string> also_known_as) {
  PowerHolder holder{std::move(what), std::move(name), std::move(why), "block"};
  // Marks the entry as coming from the session manager, whose applications can also appear a
  // second time as locks of the login manager.
  holder.source = HolderSource::session_manager;
  holder.also_known_as = std::move(also_known_as);
  return holder;
}

BusyHolder blocks(std::string who, std::string why) { return {std::move(who), std::move(why)}; }
// The third member marks a holder that only delays; `blocks` leaves it at its default.
BusyHolder delays(std::string who, std::string why) {
  return {std::move(who), std::move(why), true};
}

// The process that owns `gnome_session_lock`. Passed to `read_busy`, it says that the applications
// were read and that this process's own lock merely repeats them.
constexpr std::uint32_t gnome_session_pid = 1717;

// What a stock Debian or Ubuntu machine always has: neither holds a power-off back.
const PowerHolder unattended =
    logind("shutdown", "Unattended Upgrades Shutdown",
           "Stop ongoing upgrades or perform upgrades before shutdown", "delay", 901);
const PowerHolder libvirt =
    logind("shutdown", "libvirt", "Libvirt needs to shutdown VMs", "delay", 902);
// gnome-session's own lock, taken while an application holds logging out off.
const PowerHolder gnome_session_lock =
    logind("shutdown", "alice", "user session inhibited", "block", gnome_session_pid);
// The same program as `editor`, seen through the login manager. Its name here is among the other
// names of `editor`, and that is how the two are known to be one.
const PowerHolder editor_lock =
    logind("shutdown", "gnome-text-editor", "Unsaved documents", "block", 2400);
const PowerHolder editor = session_app("shutdown", "Text Editor", "There are unsaved documents",
                                       {"org.gnome.TextEditor", "gnome-text-editor"});

// A holder is listed when it concerns shutdown or sleep, but `holds_shutdown` is set only by a
// blocking lock on shutdown itself. The two answers are therefore checked separately in each row.
TEST(ReadBusy, NamesEachHolderOnceAndWaitsOnlyForWhatHoldsThePowerOffBack) {
  // The GNOME row shows most rules at once. Four holders go in: the lock of PID 1717 is dropped,
  // the editor's lock is merged into the application's entry, and the delay lock moves to the end.
  // Two come out, and the editor alone makes `held` true.
  const struct {
    const char* name;
    std::vector<PowerHolder> holders;
    // Empty when the session manager could not be read. Its lock is then the only trace of a busy
    // application, so it must stay in the list.
    std::optional<std::uint32_t> session_manager_pid;
    // Order counts: those that block come first, and each group keeps the order in which it was
    // read.
    std::vector<BusyHolder> shown;
    // Whether waiting until the holders are done means anything for a power-off. A lock on sleep
    // alone is shown but leaves this false.
    bool held;
  } cases[] = {
      {"no one", {}, {}, {}, false},
      {"a blocking shutdown lock",
       {logind("shutdown", "apt", "upgrading", "block")},
       {},
       {blocks("apt", "upgrading")},
       true},
      {"a stock Debian machine: delay locks only, listed after nothing, waited for by nothing",
       {unattended, libvirt},
       {},
       {delays(unattended.who, unattended.why), delays(libvirt.who, libvirt.why)},
       false},
      {"a delay lock on shutdown and sleep",
       {logind("sleep:shutdown", "player", "", "delay")},
       {},
       {delays("player", "")},
       false},
      {"those that block first, each group in reading order",
       {unattended, logind("sleep", "Disc", "Burning", "block"),
        logind("handle-power-key:shutdown", "Backup", "Copying", "block")},
       {},
       {blocks("Disc", "Burning"), blocks("Backup", "Copying"),
        delays(unattended.who, unattended.why)},
       true},
      {"sleep held off, not the power-off",
       {logind("sleep", "player", "Playing", "block")},
       {},
       {blocks("player", "Playing")},
       false},
      {"neither shutdown nor sleep",
       {logind("idle:handle-power-key", "gnome", "", "block"),
        logind("shutdownx", "Near miss", "", "block")},
       {},
       {},
       false},
      {"a mode the login manager may add later: listed unmarked, not waited for",
       {logind("shutdown", "x", "why", "weak")},
       {},
       {blocks("x", "why")},
       false},
      {"a busy application of the session manager",
       {editor},
       gnome_session_pid,
       {blocks("Text Editor", "There are unsaved documents")},
       true},
      {"GNOME: the application once, by its name, not the user; the delay lock marked",
       {unattended, gnome_session_lock, editor_lock, editor},
       gnome_session_pid,
       {blocks("Text Editor", "There are unsaved documents"),
        delays(unattended.who, unattended.why)},
       true},
      {"the session manager's lock alone, its application just gone",
       {gnome_session_lock, unattended},
       gnome_session_pid,
       {delays(unattended.who, unattended.why)},
       false},
      {"the session manager's lock while its applications could not be read",
       {gnome_session_lock},
       {},
       {blocks("alice", "user session inhibited")},
       true},
      {"another user's session manager holds its own lock",
       {logind("shutdown", "bob", "user session inhibited", "block", 3300), editor},
       gnome_session_pid,
       {blocks("bob", "user session inhibited"),
        blocks("Text Editor", "There are unsaved documents")},
       true},
      {"a pid the login manager does not know matches nothing",
       {logind("shutdown", "Backup", "Copying", "block", 0)},
       0u,
       {blocks("Backup", "Copying")},
       true},
      {"one program twice: once, by the lock that blocks, whatever the letter case",
       {logind("shutdown", "Backup", "Verifying", "delay"),
        logind("shutdown", "backup", "Copying", "block")},
       {},
       {blocks("backup", "Copying")},
       true},
      {"an application's sleep lock, named by its program, merged with its entry",
       {logind("sleep", "rhythmbox", "Playing", "block"),
        session_app("sleep", "Rhythmbox", "", {"org.gnome.Rhythmbox3", "rhythmbox"})},
       {},
       {blocks("Rhythmbox", "Playing")},
       false},
      {"holders named by their reason only are never merged",
       {logind("shutdown", "", "Burning a disc", "block"),
        logind("shutdown", "", "Copying", "block")},
       {},
       {blocks("", "Burning a disc"), blocks("", "Copying")},
       true},
  };
  for (const auto& c : cases) {
    // Handing over the session manager's PID matters only for the rows where its own lock appears;
    // the others pass it empty or unmatched.
    const auto busy = read_busy(c.holders, c.session_manager_pid);
    EXPECT_EQ(busy.holders, c.shown) << c.name;
    EXPECT_EQ(busy.holds_shutdown, c.held) << c.name;
  }
}

TEST(HolderLines, WhoAndWhyThoseThatOnlyDelayMarked) {
  // The input mixes delaying and blocking locks on purpose. The two that block, second and fourth
  // here, come out first.
  const auto lines = holder_lines(read_busy({
      logind("sleep", "Player", "Playing music", "delay"),
      logind("handle-power-key:shutdown", "Backup", "Copying files", "block"),
      logind("shutdown", "NetworkManager", "", "delay"),
      logind("sleep:shutdown", "", "Burning a disc", "block"),
  }));
  // The dash appears only between two texts: a holder without a reason shows its name alone, and
  // one without a name shows its reason alone.
  EXPECT_EQ(lines.lines, (std::vector<std::string>{
                             "Backup \u2014 Copying files",
                             "Burning a disc",
                             "Player \u2014 Playing music (only delays briefly)",
                             "NetworkManager (only delays briefly)",
                         }));
  EXPECT_EQ(lines.more, 0u);
  EXPECT_TRUE(lines.held);
}

// Ten holders and one empty one go in. The eight apps and a single "busy" make nine different
// lines, so five are shown and four are counted as the rest.
TEST(HolderLines, ShowFiveAndCountTheRest) {
  std::vector<PowerHolder> holders;
  for (int i = 0; i < 8; ++i)
    holders.push_back(logind("shutdown", "App " + std::to_string(i), "busy", "block"));
  // Nameless holders are not merged by `read_busy`, so the repeated line has to be dropped when
  // the lines are made.
  holders.push_back(logind("shutdown", "", "busy", "block"));
  holders.push_back(logind("shutdown", "", "busy", "block"));  // the same line again
  holders.push_back(logind("shutdown", "", "", "block"));      // nothing to say
  const auto lines = holder_lines(read_busy(holders));
  // Stops the test here if the number is wrong, as the next check reads the first line.
  ASSERT_EQ(lines.lines.size(), holders_shown);
  EXPECT_EQ(lines.lines.front(), "App 0 \u2014 busy");
  EXPECT_EQ(lines.more, 4u);
  // The page gets the number and the finished sentence, so it need not build or translate the text
  // itself.
  EXPECT_EQ(page_holders(lines)["more"], 4);
  EXPECT_EQ(page_holders(lines)["moreText"], "and 4 more");
}

TEST(HolderLines, CarryOutsideTextAsValidUtf8) {
  const auto lines =
      holder_lines(read_busy({logind("shutdown", "<b>Bad\xff</b>", "<i>x</i>", "block")}));
  ASSERT_EQ(lines.lines.size(), 1u);
  // Only the byte that is not UTF-8 is replaced, by U+FFFD. Markup stays as it was, so the lines
  // are plain text and not HTML.
  EXPECT_EQ(lines.lines[0], "<b>Bad\uFFFD</b> \u2014 <i>x</i>");
  // nlohmann::json throws when it writes out a string that is not valid UTF-8, so one bad byte
  // from another program would otherwise lose the whole message.
  EXPECT_NO_THROW((void)page_holders(lines).dump(-1, ' ', true));
}

TEST(HolderLines, ThePageIsToldWhetherWaitingMeansAnything) {
  // With no holders the page still gets every key, with empty lists and an empty text, and need
  // not check whether one is missing.
  EXPECT_EQ(page_holders(holder_lines(read_busy({}))), (json{{"lines", json::array()},
                                                             {"delay", json::array()},
                                                             {"more", 0},
                                                             {"moreText", ""},
                                                             {"held", false}}));
  EXPECT_EQ(page_holders(holder_lines(read_busy({unattended})))["held"], false);
  EXPECT_EQ(page_holders(holder_lines(read_busy({editor})))["held"], true);
  // Line by line, which only delay: those are not drawn as warnings.
  EXPECT_EQ(page_holders(holder_lines(read_busy({unattended, editor})))["delay"],
            json::array({false, true}));
}

}  // namespace
}  // namespace dorvane::core
