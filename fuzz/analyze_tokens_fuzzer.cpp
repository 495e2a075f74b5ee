// libFuzzer target: raw bytes (valid UTF-8 or not) through the language
// analysis and the word scores. Any input must end in tokens or an error
// text, never a crash, hang or sanitizer report, and the tokens must keep
// the analysis's promises.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lexicon/lexicon.h"
#include "nlp/analyze.h"
#include "support/case_fold.h"
#include "support/unicode.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillon;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tokens = nlp::analyze_tokens(text);
  if (!tokens.ok()) {
    // The one error an input can cause with this model.
    check(text.find('\0') != std::string_view::npos && tokens.error() == "Invalid text (contains null byte)");
    return 0;
  }
  std::uint64_t previous_end = 0;
  for (const nlp::AnalyzedToken& token : *tokens) {
    check(unicode::is_valid_utf8(token.form) && unicode::is_valid_utf8(token.lemma) &&
          unicode::is_valid_utf8(token.upos));
    check(token.char_end - token.char_start == unicode::code_point_count(token.form));
    check(token.char_start >= previous_end);
    check(token.lower == case_fold::to_lower_full(token.form));
    previous_end = token.char_end;
    (void)lexicon::word_polarity(token.lower);
  }
  return 0;
}
