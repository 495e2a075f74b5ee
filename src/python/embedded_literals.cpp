/*
 * Builds the dict of published constants from one table that pairs each key with a variant value:
 * a text, a number or a list of words. embedded_literals_to_py walks the table in order.
 * literal_to_py picks the Python form for each alternative, and word_list_to_py builds the lists
 * of str.
 */
#include "python/embedded_literals.h"

#include <span>
#include <string_view>
#include <variant>

#include "command/command_words.h"
#include "mining/names.h"
#include "protocol/protocol.h"
#include "python/model_classes.h"

namespace quillon::py {

namespace {

using WordList = std::span<const std::string_view>;
using Literal = std::variant<std::string_view, double, WordList>;

// One published constant: the dict key and the value taken from its owning unit.
struct NamedLiteral {
  std::string_view key;
  Literal value;
};

// The published order; every value is its owning unit's constant.
constexpr NamedLiteral kLiterals[] = {
    {"protocol.DENIAL_PREFIX", protocol::DENIAL_PREFIX},
    {"protocol.DENIAL_KIND_USER_REJECTED", protocol::DENIAL_KIND_USER_REJECTED},
    {"protocol.DENIAL_KIND_PERMISSION_RULE", protocol::DENIAL_KIND_PERMISSION_RULE},
    {"protocol.USER_SAID_MARKER", protocol::USER_SAID_MARKER},
    {"protocol.USER_SAID_TRAILER", protocol::USER_SAID_TRAILER},
    {"protocol.ANSWERED_PREFIX", protocol::ANSWERED_PREFIX},
    {"protocol.ANSWERED_TRAILER", protocol::ANSWERED_TRAILER},
    {"protocol.INTERRUPT_MARKER_PATTERN", protocol::INTERRUPT_MARKER_PATTERN},
    {"protocol.AGENT_INJECTION_PATTERN", protocol::AGENT_INJECTION_PATTERN},
    {"mining.TRANSCRIPT_MESSAGE", mining::TRANSCRIPT_MESSAGE},
    {"mining.PLAN_REVIEW", mining::PLAN_REVIEW},
    {"mining.INTERRUPT_REJECTION", mining::INTERRUPT_REJECTION},
    {"mining.REVIEW_COMMENT", mining::REVIEW_COMMENT},
    {"mining.QUESTION_ANSWER", mining::QUESTION_ANSWER},
    {"mining.DETECTOR_TRANSCRIPT_MESSAGE", mining::DETECTOR_TRANSCRIPT_MESSAGE},
    {"mining.DETECTOR_EXIT_PLAN_REJECTION", mining::DETECTOR_EXIT_PLAN_REJECTION},
    {"mining.DETECTOR_PLAN_REENTRY", mining::DETECTOR_PLAN_REENTRY},
    {"mining.DETECTOR_DENIAL", mining::DETECTOR_DENIAL},
    {"mining.DETECTOR_INTERRUPT", mining::DETECTOR_INTERRUPT},
    {"mining.DETECTOR_REVIEW_COMMENT", mining::DETECTOR_REVIEW_COMMENT},
    {"mining.DETECTOR_ASK_USER_QUESTION", mining::DETECTOR_ASK_USER_QUESTION},
    {"mining.ANSWER_PREVIEW_SEP", mining::ANSWER_PREVIEW_SEP},
    {"mining.ANSWER_NOTES_SEP", mining::ANSWER_NOTES_SEP},
    {"mining.NO_OPTION_SELECTED", mining::NO_OPTION_SELECTED},
    {"mining.NONE", mining::NONE},
    {"mining.LOW", mining::LOW},
    {"command.WRAPPER_COMMANDS", WordList(command::WRAPPER_COMMANDS)},
    {"command.MULTI_LEVEL_TOOLS", WordList(command::MULTI_LEVEL_TOOLS)},
    {"command.COMPOUND_OPS", WordList(command::COMPOUND_OPS)},
    {"command.ASSIGNMENT_PATTERN", command::ASSIGNMENT_PATTERN},
};

// Guards the count the header promises; adding or removing an entry must change both.
static_assert(std::size(kLiterals) == 30);

Ref word_list_to_py(WordList words) {
  // The list is created at its final length with empty slots, so each slot is filled exactly once
  // below.
  Ref list = checked(PyList_New(static_cast<Py_ssize_t>(words.size())));
  for (std::size_t i = 0; i < words.size(); ++i) {
    // PyList_SetItem takes the reference over and cannot fail on a new
    // list within its length.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), arg_str(words[i]).release());
  }
  return list;
}

Ref literal_to_py(const Literal& value) {
  // Texts become str and numbers float; the word list is the only remaining alternative, so
  // std::get below cannot throw.
  if (const auto* text = std::get_if<std::string_view>(&value)) return arg_str(*text);
  if (const auto* number = std::get_if<double>(&value)) return arg_float(*number);
  return word_list_to_py(std::get<WordList>(value));
}

}  // namespace

ObjectResult embedded_literals_to_py() {
  Ref dict = checked(PyDict_New());
  // Dicts keep insertion order, so iterating the table in order makes the published order the
  // table order.
  for (const NamedLiteral& literal : kLiterals) {
    Ref value = literal_to_py(literal.value);
    Ref key = arg_str(literal.key);
    // PyDict_SetItem adds its own references to key and value, so both Refs still drop theirs at
    // the end of each iteration; on failure the partly filled dict is not returned.
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) != 0) return Err{PyError::fetch()};
  }
  return dict;
}

}  // namespace quillon::py
