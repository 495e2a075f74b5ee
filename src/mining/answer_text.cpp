#include "mining/answer_text.h"

#include <string.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "mining/names.h"
#include "protocol/protocol.h"
#include "support/string_set.h"

namespace quillon::mining {

namespace {

constexpr std::string_view kItemSep = ", ";

// The first occurrence of `needle` in `text` at or after `from`. memmem's
// search is linear in the text whatever the needle, where a naive search
// over text made of near-matches is not.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* at = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
}

struct Located {
  const event::AskedQuestion* question;
  std::size_t start;        // of the quoted question
  std::size_t value_start;  // just after its "="
};

// Finds each question's "\"{question}\"=" at the start of the body or
// right after ", ", searching from where the previous question's value
// began. A question not found from some position is not found from any
// later one, so a question asked twice is searched once.
std::vector<Located> locate_questions(std::string_view body, const std::vector<event::AskedQuestion>& questions) {
  std::vector<Located> out;
  std::unordered_set<std::string_view, StringHash, std::equal_to<>> absent;
  std::string needle;
  std::size_t pos = 0;
  for (const event::AskedQuestion& q : questions) {
    if (absent.contains(std::string_view(q.question))) continue;
    // ", " then the quoted question and "=": a match of the quoted
    // question that counts, except at the very start of the body.
    needle.assign(kItemSep).append("\"").append(q.question).append("\"=");
    const std::string_view quoted = std::string_view(needle).substr(kItemSep.size());
    std::size_t start = std::string_view::npos;
    if (pos == 0 && body.starts_with(quoted)) {
      start = 0;
    } else {
      const std::size_t from = pos < kItemSep.size() ? 0 : pos - kItemSep.size();
      const std::size_t at = find_text(body, needle, from);
      if (at != std::string_view::npos) start = at + kItemSep.size();
    }
    if (start == std::string_view::npos) {
      absent.emplace(q.question);
      continue;
    }
    pos = start + quoted.size();
    out.push_back({&q, start, pos});
  }
  return out;
}

// The value of one located question split into its answer part, preview
// and notes.
struct ValueParts {
  std::string_view answer;
  std::optional<std::string_view> preview;
  std::optional<std::string_view> notes;
};

ValueParts split_value(std::string_view value) {
  if (const std::size_t p = value.find(ANSWER_PREVIEW_SEP); p != std::string_view::npos) {
    const std::string_view rest = value.substr(p + ANSWER_PREVIEW_SEP.size());
    const std::size_t q = rest.find(ANSWER_NOTES_SEP);
    if (q == std::string_view::npos) return {value.substr(0, p), rest, std::nullopt};
    return {value.substr(0, p), rest.substr(0, q), rest.substr(q + ANSWER_NOTES_SEP.size())};
  }
  if (const std::size_t q = value.find(ANSWER_NOTES_SEP); q != std::string_view::npos) {
    return {value.substr(0, q), std::nullopt, value.substr(q + ANSWER_NOTES_SEP.size())};
  }
  return {value, std::nullopt, std::nullopt};
}

// Where labels are looked up: a label equal to a text at or after a given
// index. Short lists are scanned; long ones are indexed once, so that an
// answer of many pieces costs no scan of every label per piece.
class LabelFinder {
 public:
  explicit LabelFinder(const std::vector<std::string>& labels) : labels_(labels) {
    if (labels.size() <= kScanned) return;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      positions_[labels[i]].push_back(i);
      longest_ = std::max(longest_, labels[i].size());
    }
  }

  // The index of the first label from `from` on that equals `text`.
  std::optional<std::size_t> find(std::string_view text, std::size_t from) const {
    if (labels_.size() <= kScanned) {
      for (std::size_t i = from; i < labels_.size(); ++i) {
        if (labels_[i] == text) return i;
      }
      return std::nullopt;
    }
    if (text.size() > longest_) return std::nullopt;
    const auto found = positions_.find(text);
    if (found == positions_.end()) return std::nullopt;
    const std::vector<std::size_t>& at = found->second;
    const auto it = std::lower_bound(at.begin(), at.end(), from);
    if (it == at.end()) return std::nullopt;
    return *it;
  }

 private:
  static constexpr std::size_t kScanned = 16;
  const std::vector<std::string>& labels_;
  std::unordered_map<std::string_view, std::vector<std::size_t>, StringHash, std::equal_to<>> positions_;
  std::size_t longest_ = 0;
};

// The labels the answer's ", "-separated pieces name, in label order; a
// piece that names no label is joined with the next. Picks only when
// every piece went into a pick.
OptionPick whole_label_picks(std::string_view answer, const std::vector<std::string>& labels) {
  const LabelFinder finder(labels);
  OptionPick out;
  std::size_t next_label = 0;
  // The pending text is answer[pending_start, end of the current piece):
  // the pieces not yet matched, joined with ", " as they stand.
  std::optional<std::size_t> pending_start;
  std::size_t piece_start = 0;
  while (true) {
    const std::size_t sep = answer.find(kItemSep, piece_start);
    const std::size_t piece_end = sep == std::string_view::npos ? answer.size() : sep;
    const std::size_t from = pending_start.value_or(piece_start);
    const std::string_view candidate = answer.substr(from, piece_end - from);
    if (const std::optional<std::size_t> m = finder.find(candidate, next_label)) {
      out.labels.push_back(labels[*m]);
      pending_start.reset();
      next_label = *m + 1;
    } else {
      pending_start = from;
    }
    if (sep == std::string_view::npos) break;
    piece_start = sep + kItemSep.size();
  }
  out.option_pick = !out.labels.empty() && !pending_start;
  if (!out.option_pick) out.labels.clear();
  return out;
}

// A leading option number from 1 to the number of labels.
OptionPick numbered_pick(std::string_view answer, const std::vector<std::string>& labels) {
  std::size_t digits = 0;
  while (digits < answer.size() && answer[digits] >= '0' && answer[digits] <= '9') ++digits;
  if (digits == 0) return {};
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(answer.data(), answer.data() + digits, n);
  (void)end;
  if (ec != std::errc() || n < 1 || n > labels.size()) return {};
  const std::string_view label = labels[static_cast<std::size_t>(n - 1)];
  if (digits == answer.size()) return {{label}, true};
  switch (answer[digits]) {
    case ',':
    case '.':
    case ')':
    case ' ':
      return {{label}, false};
    default:
      return {};
  }
}

}  // namespace

std::vector<AnswerEntry> parse_answered_text(std::string_view content,
                                             const std::vector<event::AskedQuestion>& questions) {
  const std::string_view prefix = protocol::ANSWERED_PREFIX;
  const std::string_view trailer = protocol::ANSWERED_TRAILER;
  std::vector<AnswerEntry> out;
  if (content.size() < prefix.size() + trailer.size() || !content.starts_with(prefix) || !content.ends_with(trailer)) {
    return out;
  }
  const std::string_view body = content.substr(prefix.size(), content.size() - prefix.size() - trailer.size());
  const std::vector<Located> located = locate_questions(body, questions);
  for (std::size_t k = 0; k < located.size(); ++k) {
    const bool last = k + 1 == located.size();
    const std::size_t end = last ? body.size() : located[k + 1].start;
    std::string_view value = body.substr(located[k].value_start, end - located[k].value_start);
    if (!last && value.ends_with(kItemSep)) value.remove_suffix(kItemSep.size());
    const ValueParts parts = split_value(value);
    std::string_view answer = parts.answer;
    if (answer.empty()) continue;
    if (answer.front() == '"') {
      answer.remove_prefix(1);
      if (!answer.empty() && answer.back() == '"') answer.remove_suffix(1);
      out.push_back({located[k].question, answer, parts.preview, parts.notes});
    } else if (answer.starts_with(NO_OPTION_SELECTED)) {
      out.push_back({located[k].question, std::nullopt, parts.preview, parts.notes});
    }
  }
  return out;
}

OptionPick pick_option_labels(std::string_view answer, const std::vector<std::string>& labels) {
  OptionPick picks = whole_label_picks(answer, labels);
  if (picks.option_pick) return picks;
  return numbered_pick(answer, labels);
}

}  // namespace quillon::mining
