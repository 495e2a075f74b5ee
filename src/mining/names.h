// The names that mined events and mining specs use: the kinds of mined
// events, the detector names of the mining spec, the separators of an
// answer text, and the two fixed confidence levels. Published unchanged by
// embedded_literals(). Constants only.
#pragma once

#include <string_view>

namespace quillon::mining {

// Kinds of mined events (the `kind` of a mined event).
inline constexpr std::string_view TRANSCRIPT_MESSAGE = "transcript_message";
inline constexpr std::string_view PLAN_REVIEW = "plan_review";
inline constexpr std::string_view INTERRUPT_REJECTION = "interrupt_rejection";
inline constexpr std::string_view REVIEW_COMMENT = "review_comment";
inline constexpr std::string_view QUESTION_ANSWER = "question_answer";

// Detector names, as a mining spec enables them.
inline constexpr std::string_view DETECTOR_TRANSCRIPT_MESSAGE = "transcript_message";
inline constexpr std::string_view DETECTOR_EXIT_PLAN_REJECTION = "exit_plan_rejection";
inline constexpr std::string_view DETECTOR_PLAN_REENTRY = "plan_reentry";
inline constexpr std::string_view DETECTOR_DENIAL = "denial";
inline constexpr std::string_view DETECTOR_INTERRUPT = "interrupt";
inline constexpr std::string_view DETECTOR_REVIEW_COMMENT = "review_comment";
inline constexpr std::string_view DETECTOR_ASK_USER_QUESTION = "ask_user_question";

// Inside the answer text of an AskUserQuestion tool result.
inline constexpr std::string_view ANSWER_PREVIEW_SEP = " selected preview:\n";
inline constexpr std::string_view ANSWER_NOTES_SEP = " notes: ";
inline constexpr std::string_view NO_OPTION_SELECTED = "(no option selected)";

static_assert(ANSWER_PREVIEW_SEP.size() == 19 && ANSWER_PREVIEW_SEP.back() == '\n');
static_assert(NO_OPTION_SELECTED.size() == 20);

// Fixed confidence levels.
inline constexpr double NONE = 0.0;
inline constexpr double LOW = 0.25;

}  // namespace quillon::mining
