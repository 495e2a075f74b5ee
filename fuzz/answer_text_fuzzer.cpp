// libFuzzer target: the answer text of an AskUserQuestion tool result and
// the option labels its answers pick, against a plain reading of the same
// rules written here step by step (one search per question from where the
// last value began, pending pieces joined into new strings, labels scanned
// in order). The input is the questions, a NUL byte, then the answer text:
// one question per line, its labels after tab characters. When the first
// byte is odd the answer text is wrapped in the protocol's prefix and
// trailer, so that the fuzzer need not find them. Any input must give the
// same answers both ways, never a crash, hang or sanitizer report.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event/records.h"
#include "mining/answer_text.h"
#include "mining/names.h"
#include "protocol/protocol.h"

namespace {

using namespace quillon;

// Cuts at every occurrence of sep and keeps empty pieces, so the result is never empty: "a\t\tb"
// gives "a", "", "b", and text with no sep gives itself as the one piece.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t at = text.find(sep);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

// Each line becomes one question, its first tab field the question text and the other fields its
// labels in order; since split never returns an empty vector, fields[0] always exists, and an
// empty questions part still yields one question with an empty text.
std::vector<event::AskedQuestion> questions_of(std::string_view text) {
  std::vector<event::AskedQuestion> out;
  for (const std::string_view line : split(text, '\n')) {
    std::vector<std::string_view> fields = split(line, '\t');
    event::AskedQuestion q;
    q.question = std::string(fields[0]);
    for (std::size_t i = 1; i < fields.size(); ++i) q.labels.emplace_back(fields[i]);
    out.push_back(std::move(q));
  }
  return out;
}

// One expected entry: the question's index, and an answer left unset when the value reads as no
// option selected.
struct Plain {
  std::size_t question;
  std::optional<std::string> answer, preview, notes;
};

// The rules as written, without shortcuts.
std::vector<Plain> plain_answers(std::string_view content, const std::vector<event::AskedQuestion>& questions) {
  const std::string_view prefix = protocol::ANSWERED_PREFIX, trailer = protocol::ANSWERED_TRAILER;
  std::vector<Plain> out;
  // Content missing the prefix or the trailer gives no entries at all.
  if (content.size() < 85 || !content.starts_with(prefix) || !content.ends_with(trailer)) return out;
  const std::string body(content.substr(35, content.size() - 85));
  struct Found {
    std::size_t q, start, value_start;
  };
  std::vector<Found> found;
  std::size_t pos = 0;
  // Questions are searched in order, each from where the previous found value began, so a later
  // question is only found after an earlier one; a question that is not found leaves pos
  // unchanged.
  for (std::size_t qi = 0; qi < questions.size(); ++qi) {
    const std::string needle = "\"" + questions[qi].question + "\"=";
    std::size_t from = pos;
    while (true) {
      const std::size_t at = body.find(needle, from);
      if (at == std::string::npos) break;
      // A key counts only at the body's start or right after ", "; any other occurrence is skipped
      // by resuming one byte later, so overlapping occurrences are still tried.
      if (at == 0 || (at >= 2 && body.compare(at - 2, 2, ", ") == 0)) {
        found.push_back({qi, at, at + needle.size()});
        pos = at + needle.size();
        break;
      }
      from = at + 1;
    }
  }
  // Each value runs to the next found key's start, or to the body's end for the last, and the ", "
  // before the next key is dropped; for a body "\"Q\"=\"A\", \"R\"=x" the value for Q is "\"A\"".
  for (std::size_t k = 0; k < found.size(); ++k) {
    const bool next = k + 1 < found.size();
    std::string value =
        body.substr(found[k].value_start, (next ? found[k + 1].start : body.size()) - found[k].value_start);
    if (next && value.size() >= 2 && value.ends_with(", ")) value.resize(value.size() - 2);
    std::string part;
    std::optional<std::string> preview, notes;
    // When the preview separator is present, notes are searched only in the text after it.
    if (const std::size_t p = value.find(mining::ANSWER_PREVIEW_SEP); p != std::string::npos) {
      part = value.substr(0, p);
      const std::string rest = value.substr(p + mining::ANSWER_PREVIEW_SEP.size());
      if (const std::size_t q = rest.find(mining::ANSWER_NOTES_SEP); q != std::string::npos) {
        preview = rest.substr(0, q);
        notes = rest.substr(q + mining::ANSWER_NOTES_SEP.size());
      } else {
        preview = rest;
      }
    } else if (const std::size_t q = value.find(mining::ANSWER_NOTES_SEP); q != std::string::npos) {
      part = value.substr(0, q);
      notes = value.substr(q + mining::ANSWER_NOTES_SEP.size());
    } else {
      part = value;
    }
    // A value whose leading part is empty, or neither quoted nor the no-option text, gives no
    // entry.
    if (part.empty()) continue;
    // The opening quote is dropped and a closing quote only if present, so an unclosed quote still
    // gives an answer.
    if (part[0] == '"') {
      std::string answer = part.substr(1);
      if (!answer.empty() && answer.back() == '"') answer.pop_back();
      out.push_back({found[k].q, answer, preview, notes});
    } else if (part.starts_with(mining::NO_OPTION_SELECTED)) {
      out.push_back({found[k].q, std::nullopt, preview, notes});
    }
  }
  return out;
}

// Returns the picked labels and whether the answer counts as an option pick.
std::pair<std::vector<std::string>, bool> plain_picks(const std::string& answer,
                                                      const std::vector<std::string>& labels) {
  std::vector<std::string> picked;
  std::optional<std::string> pending;
  std::size_t s = 0;
  std::vector<std::string> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t at = answer.find(", ", from);
    pieces.push_back(answer.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 2;
  }
  // A piece that matches no label is kept pending and joined to the next with ", ", and labels are
  // tried only after the last one picked. With labels "A, b" and "C (Recommended)" and the answer
  // "A, b, C (Recommended)", "A" misses, "A, b" picks the first label, and "C (Recommended)" picks
  // the second.
  for (const std::string& piece : pieces) {
    const std::string candidate = pending ? *pending + ", " + piece : piece;
    bool hit = false;
    for (std::size_t m = s; m < labels.size(); ++m) {
      if (labels[m] == candidate) {
        picked.push_back(labels[m]);
        pending.reset();
        s = m + 1;
        hit = true;
        break;
      }
    }
    if (!hit) pending = candidate;
  }
  // The label reading wins only if it picked something and no piece was left unmatched.
  if (!picked.empty() && !pending) return {picked, true};
  // Otherwise leading digits are read as a 1-based option number, and a value past the uint64
  // range picks nothing. With two labels, "2" picks the second as an option pick, "2. yes" picks
  // it but not as an option pick, and "2x" picks nothing.
  std::size_t digits = 0;
  while (digits < answer.size() && answer[digits] >= '0' && answer[digits] <= '9') ++digits;
  if (digits == 0) return {{}, false};
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const unsigned d = static_cast<unsigned>(answer[i] - '0');
    if (n > (UINT64_MAX - d) / 10) return {{}, false};
    n = n * 10 + d;
  }
  if (n < 1 || n > labels.size()) return {{}, false};
  if (digits == answer.size()) return {{labels[n - 1]}, true};
  const char c = answer[digits];
  if (c == ',' || c == '.' || c == ')' || c == ' ') return {{labels[n - 1]}, false};
  return {{}, false};
}

std::optional<std::string> owned(std::optional<std::string_view> view) {
  return view ? std::optional<std::string>(std::string(*view)) : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte only sets the wrapping flag and is not part of the questions.
  if (size == 0 || size > 4096) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = input.find('\0');
  // Without a NUL there is no answer text, so the input is skipped.
  if (nul == std::string_view::npos) return 0;
  const std::vector<event::AskedQuestion> questions = questions_of(input.substr(0, nul));
  std::string content(input.substr(nul + 1));
  if (data[0] & 1) content = std::string(protocol::ANSWERED_PREFIX) + content + std::string(protocol::ANSWERED_TRAILER);

  const std::vector<mining::AnswerEntry> got = mining::parse_answered_text(content, questions);
  const std::vector<Plain> expected = plain_answers(content, questions);
  if (got.size() != expected.size()) __builtin_trap();
  for (std::size_t k = 0; k < got.size(); ++k) {
    const mining::AnswerEntry& entry = got[k];
    // The entry must point into this same questions vector, at the expected question.
    if (entry.question != &questions[expected[k].question]) __builtin_trap();
    if (owned(entry.answer) != expected[k].answer || owned(entry.preview) != expected[k].preview ||
        owned(entry.notes) != expected[k].notes) {
      __builtin_trap();
    }
    if (!entry.answer) continue;
    const mining::OptionPick pick = mining::pick_option_labels(*entry.answer, entry.question->labels);
    const auto [labels, option_pick] = plain_picks(std::string(*entry.answer), entry.question->labels);
    if (pick.option_pick != option_pick || pick.labels.size() != labels.size()) __builtin_trap();
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (pick.labels[i] != labels[i]) __builtin_trap();
    }
  }
  // The same answer against every question's labels, long lists included.
  for (const event::AskedQuestion& q : questions) {
    const mining::OptionPick pick = mining::pick_option_labels(content, q.labels);
    const auto [labels, option_pick] = plain_picks(content, q.labels);
    // Only the pick flag and the number of labels are compared for these runs.
    if (pick.option_pick != option_pick || pick.labels.size() != labels.size()) __builtin_trap();
  }
  return 0;
}
