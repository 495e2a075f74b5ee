// Fixed texts that the coding agent writes into its transcripts, the two
// patterns that recognise an interrupt marker and a message injected by
// another agent or a scheduler, and the small functions that every part of
// the system applies to message text.
//
// The constants are fixed data. The two compiled expressions are the only
// state: each is built on its first use anywhere in the process (never at
// import), concurrent first users wait for that one build, and the built
// expression is read-only and shared by all threads until the process ends
// (a fork's child compiles its own: the engine keeps locks inside).
// The functions keep no state and run on any thread, with or without the
// Python interpreter lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/regex.h"

namespace quillon::protocol {

// Start of the content of a tool result that the human rejected.
inline constexpr std::string_view DENIAL_PREFIX =
    "The user doesn't want to proceed with this tool use. The tool use was rejected";
// The denial kind given to such a tool result.
inline constexpr std::string_view DENIAL_KIND_USER_REJECTED = "user-rejected";
// A second denial kind; no reader produces it, it is only published.
inline constexpr std::string_view DENIAL_KIND_PERMISSION_RULE = "permission-rule";
// Introduces the human's own words inside a rejection (ends with a line feed).
inline constexpr std::string_view USER_SAID_MARKER = "To tell you how to proceed, the user said:\n";
// Ends the human's words when the agent appends a note.
inline constexpr std::string_view USER_SAID_TRAILER = "Note: The user's next message";
// Starts the tool result that carries the answers to the agent's questions.
inline constexpr std::string_view ANSWERED_PREFIX = "Your questions have been answered: ";
// Ends that tool result.
inline constexpr std::string_view ANSWERED_TRAILER = ". You can now continue with these answers in mind.";

// Body of the interrupt-marker expression (no flags).
inline constexpr std::string_view INTERRUPT_MARKER_PATTERN = R"((?:^\s*\[Request (?-i:[Ii])nterrupted by user))";
// Body of the agent-injection expression (no flags).
inline constexpr std::string_view AGENT_INJECTION_PATTERN =
    R"((?:\A\s*<(?:teammate-message|scheduled-task)(?:[\s/>]|$))|)"
    R"((?:\A\s*# Augment Agent(?:\s|$))|)"
    R"((?:\A\s*\[Role Rem(?-i:[Ii])nder(?:[\s:\]]|$)))";

static_assert(DENIAL_PREFIX.size() == 78);
static_assert(DENIAL_KIND_USER_REJECTED.size() == 13);
static_assert(DENIAL_KIND_PERMISSION_RULE.size() == 15);
static_assert(USER_SAID_MARKER.size() == 43 && USER_SAID_MARKER.back() == '\n');
static_assert(USER_SAID_TRAILER.size() == 29);
static_assert(ANSWERED_PREFIX.size() == 35 && ANSWERED_PREFIX.back() == ' ');
static_assert(ANSWERED_TRAILER.size() == 50);
static_assert(INTERRUPT_MARKER_PATTERN.size() == 46);
static_assert(AGENT_INJECTION_PATTERN.size() == 137);

// "(?i)" followed by INTERRUPT_MARKER_PATTERN, compiled on first use.
// Compiling a fixed body cannot fail with a working engine; should it fail,
// this throws std::runtime_error("interrupt regex: " + the engine's error),
// an internal failure for the binding layer, and every later call retries
// and fails the same way.
const Regex& interrupt_regex();

// "(?i)" followed by AGENT_INJECTION_PATTERN, compiled on first use; fails
// like interrupt_regex() with "agent injection regex: " + the engine's error.
const Regex& agent_injection_regex();

// The interrupt marker that opens `text` (after leading White_Space): up to
// and including the first "]" of the rest, or the matched marker when there
// is no "]". A view into `text`; nothing when the text does not open with a
// marker.
std::optional<std::string_view> leading_interrupt_marker(std::string_view text);

// The human's words inside a rejection: the text after the first
// USER_SAID_MARKER, cut before the first USER_SAID_TRAILER after it, trimmed
// of White_Space. Nothing when there is no marker; possibly empty otherwise.
std::optional<std::string> extract_user_feedback(std::string_view text);

}  // namespace quillon::protocol
