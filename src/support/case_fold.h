// Full Unicode lower-casing of UTF-8 text, as phrase comparison needs it:
// every code point takes its full lower-case mapping (which may be longer
// than the code point, as U+0130 becomes "i" followed by U+0307), and a
// capital sigma that ends a word becomes the final sigma U+03C2.
//
// The mapping tables are generated at build time from the build
// interpreter's Unicode data (tools/gen_lowercase_table.py) and are
// constant data. Pure functions: any thread, no shared state.
#pragma once

#include <string>
#include <string_view>

namespace quillon::case_fold {

// The full lower-case form of `text`. A capital sigma becomes the final
// sigma when a cased character precedes it and none follows it, skipping
// case-ignorable characters in both directions; otherwise the small sigma.
// Bytes that are not valid UTF-8 are copied unchanged.
std::string to_lower_full(std::string_view text);

// The Unicode Cased and Case_Ignorable properties of one code point, which
// decide the sigma rule above.
bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);

}  // namespace quillon::case_fold
