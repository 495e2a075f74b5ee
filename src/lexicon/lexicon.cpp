#include "lexicon/lexicon.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <optional>

#include "lexicon_lists.h"
#include "support/forks.h"
#include "support/unicode.h"

namespace quillon::lexicon {

namespace {

std::optional<std::int32_t> parse_score(std::string_view text) {
  std::size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) pos = 1;
  if (pos == text.size()) return std::nullopt;
  // Accumulated as a magnitude; the 32-bit range is one larger below zero.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

void read_line(std::string_view line, Lexicon& table) {
  if (!line.empty() && line[0] == '#') return;
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return;
  const std::optional<std::int32_t> score = parse_score(unicode::trim(line.substr(tab + 1)));
  if (!score) return;
  table.insert_or_assign(std::string(line.substr(0, tab)), *score);
}

// One table, built once from its embedded text.
struct TableCell {
  std::mutex mutex;                            // held while building
  std::atomic<const Lexicon*> table{nullptr};  // set once, never freed
};

// Constant-initialised and never destroyed: lookups may run on threads that
// are still working while the process exits, and a fork copies no half-run
// guard.
struct Cells {
  TableCell base;
  TableCell overrides;
};
union CellStorage {
  constexpr CellStorage() : cells() {}
  ~CellStorage() {}
  Cells cells;
};
constinit CellStorage storage;

// A child of a fork gets free mutexes; a table that another thread was
// building at the fork is built again in the child.
[[maybe_unused]] const bool reset_on_fork = [] {
  reset_in_fork_child([] {
    new (&storage.cells.base.mutex) std::mutex();
    new (&storage.cells.overrides.mutex) std::mutex();
  });
  return true;
}();

const Lexicon& force(TableCell& cell, std::string_view text) {
  if (const Lexicon* table = cell.table.load(std::memory_order_acquire)) return *table;
  std::lock_guard guard(cell.mutex);
  if (const Lexicon* table = cell.table.load(std::memory_order_acquire)) return *table;
  const Lexicon* table = new Lexicon(load_lexicon_text(text));
  cell.table.store(table, std::memory_order_release);
  return *table;
}

}  // namespace

Lexicon load_lexicon_text(std::string_view text) {
  Lexicon table;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line;
    if (end == std::string_view::npos) {
      line = text.substr(start);
      end = text.size();
    } else {
      line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    read_line(line, table);
    start = end + 1;
  }
  return table;
}

const Lexicon& base_lexicon() { return force(storage.cells.base, lists::kBaseLexiconText); }

const Lexicon& overrides_lexicon() { return force(storage.cells.overrides, lists::kOverridesLexiconText); }

std::int32_t word_polarity(std::string_view word) {
  const Lexicon& overrides = overrides_lexicon();
  if (auto it = overrides.find(word); it != overrides.end()) return it->second;
  const Lexicon& base = base_lexicon();
  if (auto it = base.find(word); it != base.end()) {
    const std::int32_t score = it->second;
    return score >= kBaseMinAbsScore || score <= -kBaseMinAbsScore ? score : 0;
  }
  return 0;
}

}  // namespace quillon::lexicon
