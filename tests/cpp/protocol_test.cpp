// The protocol texts at work: what the two compiled expressions accept,
// where an interrupt marker ends and how the human's words are cut out of a
// rejection.
#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>


namespace quillon::protocol {
namespace {

// Both expressions are their pattern constant behind "(?i)", which is why the cases below match
// regardless of letter case.
TEST(ProtocolRegex, CompiledFromCaseInsensitiveFlagAndBody) {
  EXPECT_EQ(interrupt_regex().pattern(), "(?i)" + std::string(INTERRUPT_MARKER_PATTERN));
  EXPECT_EQ(agent_injection_regex().pattern(), "(?i)" + std::string(AGENT_INJECTION_PATTERN));
}

// Each thread writes only its own slot, and all threads are joined before the slots are read.
// Every thread and the main thread must see the same address, so each expression is built once and
// every caller gets the same object.
TEST(ProtocolRegex, BuiltOnceAndSharedAcrossThreads) {
  constexpr int kThreads = 8;
  std::vector<const Regex*> interrupt(kThreads);
  std::vector<const Regex*> injection(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      interrupt[i] = &interrupt_regex();
      injection[i] = &agent_injection_regex();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(interrupt[i], &interrupt_regex());
    EXPECT_EQ(injection[i], &agent_injection_regex());
  }
}

struct MatchCase {
  const char* text;
  bool matches;
};

// The marker must open the text after nothing but white space; the line-feed case shows the match
// is not made after a line break. The bracket need not close and anything may follow "user", so
// "username" counts, while a missing bracket, a cut word or a doubled space does not.
TEST(ProtocolRegex, InterruptMarker) {
  const MatchCase cases[] = {
      {"[Request interrupted by user]", true},
      {"[Request interrupted by user during the build]", true},
      {"[request INTERRUPTED BY USER", true},
      {"[REQUEST Interrupted by user", true},
      {"[Request interrupted by username", true},
      {"  \t\n[Request interrupted by user", true},
      {"\xc2\xa0\xe3\x80\x80[Request interrupted by user", true},  // U+00A0, U+3000
      {"x [Request interrupted by user", false},
      {"line\n[Request interrupted by user", false},
      {"\xe2\x80\x8b[Request interrupted by user", false},  // U+200B is not white space
      {"[Request interrupted by use", false},
      {"Request interrupted by user", false},
      {"[Request  interrupted by user", false},
      {"", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(interrupt_regex().is_match(c.text), c.matches);
  }
}

// Each of the four openers must start the text after white space only and must not run on into a
// letter or hyphen: "s", "-x>" and "-" after it fail, while ">", "/", ":", "]", a tab, U+2028 or
// the end of text are accepted. "##" and a doubled space after "#" fail too.
TEST(ProtocolRegex, AgentInjection) {
  const MatchCase cases[] = {
      {"<teammate-message>", true},
      {"  <Scheduled-Task/>", true},
      {"# Augment Agent", true},
      {"[role reminder]", true},
      {"<teammate-message", true},
      {"<TEAMMATE-MESSAGE from=\"a\">", true},
      {"<scheduled-task\thi", true},
      {"\n\n<scheduled-task>", true},
      {"\xc2\xa0<teammate-message>", true},  // U+00A0
      {"# augment agent\nbody", true},
      {"# Augment Agent\xe2\x80\xa8", true},  // U+2028
      {"[Role Reminder: be brief", true},
      {"[ROLE REMINDER", true},
      {"[Role Reminder x", true},
      {"<teammate-messages", false},
      {"<teammate-message-x>", false},
      {"Hello <teammate-message>", false},
      {"line\n<teammate-message>", false},
      {"# Augment Agents", false},
      {"#  Augment Agent", false},
      {"## Augment Agent", false},
      {"[Role Reminders]", false},
      {"[Role Reminder-", false},
      {"<scheduled-task-list>", false},
      {"", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(agent_injection_regex().is_match(c.text), c.matches);
  }
}

// The view starts after the leading white space and ends just past the first "]" after the marker,
// even on a later line; without any "]" it ends at "user". A marker later in the text, or after a
// zero width space, gives nullopt.
TEST(LeadingInterruptMarker, MarkerAtTheStartOfTheText) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"  [Request interrupted by user during the build]", "[Request interrupted by user during the build]"},
      {"[request INTERRUPTED by user", "[request INTERRUPTED by user"},
      {"[Request interrupted by user for tool use", "[Request interrupted by user"},
      {"[Request interrupted by user] see [notes]", "[Request interrupted by user]"},
      {"[Request interrupted by user\nthen ] more", "[Request interrupted by user\nthen ]"},
      {"\xe3\x80\x80\xc2\xa0[Request interrupted by user]", "[Request interrupted by user]"},
      {"\n[Request interrupted by user]\n", "[Request interrupted by user]"},
      {"Note: [Request interrupted by user]", std::nullopt},
      {"\xe2\x80\x8b[Request interrupted by user]", std::nullopt},
      {"[Request interrupted]", std::nullopt},
      {"", std::nullopt},
      {" \t\r\n ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string_view text(c.text);
    const std::optional<std::string_view> got = leading_interrupt_marker(text);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(*got, *c.expected);
    // A view into the argument, not a copy.
    EXPECT_GE(got->data(), text.data());
    EXPECT_LE(got->data() + got->size(), text.data() + text.size());
  }
}

// The words are what follows the first marker up to the next trailer, or to the end, trimmed of
// white space. A trailer before the marker is ignored, a second marker is kept as part of the
// words, a text ending at the marker gives "" rather than nullopt, and a zero width space is not
// trimmed.
TEST(ExtractUserFeedback, WordsBetweenMarkerAndTrailer) {
  const std::string m(USER_SAID_MARKER);
  const std::string t(USER_SAID_TRAILER);
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no marker", "The user doesn't want to proceed with this tool use.", std::nullopt},
      {"marker without its line feed", "To tell you how to proceed, the user said: use tabs", std::nullopt},
      {"words and trailer", "Rejected. " + m + "  use tabs\n\n" + t + " may differ", "use tabs"},
      {"words without trailer", m + "use tabs", "use tabs"},
      {"text ends with the marker", "Rejected. " + m, ""},
      {"only white space before trailer", m + " \n\t " + t + " tail", ""},
      {"trailer right after marker", m + t, ""},
      {"marker twice", "a " + m + "one " + m + "two" + t + "x" + t, "one " + m + "two"},
      {"trailer before the marker", t + " " + m + "words", "words"},
      {"unicode white space trimmed", m + "\xe3\x80\x80words\xc2\xa0\xe2\x80\xa9", "words"},
      {"zero width space kept", m + "\xe2\x80\x8bwords", "\xe2\x80\x8bwords"},
      {"inner lines kept", m + "line one\nline two\n", "line one\nline two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_user_feedback(c.text), c.expected);
  }
}

}  // namespace
}  // namespace quillon::protocol
