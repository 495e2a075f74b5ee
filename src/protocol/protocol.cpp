/*
 * Compiles the interrupt and agent-injection patterns lazily into per-process cells and applies
 * them to message text. Each accessor hands its cell a compile step and a label for errors. The
 * cells are renewed in a fork child, so the child compiles its own expressions.
 * leading_interrupt_marker and extract_user_feedback only slice the text they are given.
 */
#include "protocol/protocol.h"

#include <stdexcept>
#include <utility>

#include "support/forks.h"
#include "support/process_regex.h"
#include "support/unicode.h"

namespace quillon::protocol {

namespace {

// "(?i)" + `body`.
Result<Regex, std::string> compile_case_insensitive(std::string_view body) {
  std::string pattern = "(?i)";
  pattern.append(body);
  return Regex::compile(pattern);
}

constinit ForkRenewed<ProcessRegex> interrupt_cell;
constinit ForkRenewed<ProcessRegex> agent_injection_cell;
[[maybe_unused]] const bool interrupt_renewed = renew_in_fork_child<interrupt_cell>();
[[maybe_unused]] const bool agent_injection_renewed = renew_in_fork_child<agent_injection_cell>();

}  // namespace

const Regex& interrupt_regex() {
  return interrupt_cell->get([] { return compile_case_insensitive(INTERRUPT_MARKER_PATTERN); }, "interrupt regex");
}

const Regex& agent_injection_regex() {
  return agent_injection_cell->get([] { return compile_case_insensitive(AGENT_INJECTION_PATTERN); },
                                   "agent injection regex");
}

std::optional<std::string_view> leading_interrupt_marker(std::string_view text) {
  const std::string_view rest = unicode::trim_start(text);
  const std::optional<Regex::Span> match = interrupt_regex().find(rest);
  if (!match) return std::nullopt;
  // The "]" is looked for in the whole trimmed text, not just after the match: "[Request
  // interrupted by user for tool use] ok" gives everything through "]".
  const std::size_t bracket = rest.find(']');
  if (bracket != std::string_view::npos) return rest.substr(0, bracket + 1);
  return rest.substr(match->start, match->end - match->start);
}

std::optional<std::string> extract_user_feedback(std::string_view text) {
  const std::size_t marker = text.find(USER_SAID_MARKER);
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view words = text.substr(marker + USER_SAID_MARKER.size());
  const std::size_t trailer = words.find(USER_SAID_TRAILER);
  // Only the first trailer after the marker cuts the words; without one, the words run to the end
  // of the text.
  if (trailer != std::string_view::npos) words = words.substr(0, trailer);
  return std::string(unicode::trim(words));
}

}  // namespace quillon::protocol
