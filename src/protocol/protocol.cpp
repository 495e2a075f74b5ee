#include "protocol/protocol.h"

#include <stdexcept>
#include <utility>

#include "support/unicode.h"

namespace quillon::protocol {

namespace {

// Compiles "(?i)" + `body`; a failure becomes an exception carrying `what`
// and the engine's message. Throwing out of a function-local static's
// initialiser leaves it unbuilt, so a later use retries and fails alike.
Regex compile_case_insensitive(std::string_view body, std::string_view what) {
  std::string pattern = "(?i)";
  pattern.append(body);
  Result<Regex, std::string> compiled = Regex::compile(pattern);
  if (!compiled.ok()) {
    std::string message(what);
    message.append(": ");
    message.append(compiled.error());
    throw std::runtime_error(message);
  }
  return std::move(compiled).value();
}

}  // namespace

// Never destroyed: parse workers may still search with them while the
// process runs its exit handlers.
const Regex& interrupt_regex() {
  static const Regex* regex = new Regex(compile_case_insensitive(INTERRUPT_MARKER_PATTERN, "interrupt regex"));
  return *regex;
}

const Regex& agent_injection_regex() {
  static const Regex* regex =
      new Regex(compile_case_insensitive(AGENT_INJECTION_PATTERN, "agent injection regex"));
  return *regex;
}

std::optional<std::string_view> leading_interrupt_marker(std::string_view text) {
  const std::string_view rest = unicode::trim_start(text);
  const std::optional<Regex::Span> match = interrupt_regex().find(rest);
  if (!match) return std::nullopt;
  const std::size_t bracket = rest.find(']');
  if (bracket != std::string_view::npos) return rest.substr(0, bracket + 1);
  return rest.substr(match->start, match->end - match->start);
}

std::optional<std::string> extract_user_feedback(std::string_view text) {
  const std::size_t marker = text.find(USER_SAID_MARKER);
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view words = text.substr(marker + USER_SAID_MARKER.size());
  const std::size_t trailer = words.find(USER_SAID_TRAILER);
  if (trailer != std::string_view::npos) words = words.substr(0, trailer);
  return std::string(unicode::trim(words));
}

}  // namespace quillon::protocol
