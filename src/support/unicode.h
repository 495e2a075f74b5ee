// Small Unicode helpers over UTF-8 text. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::unicode {

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Decodes the code point starting at text[pos]; sets `len` to its byte
// length (1 for an invalid byte, which decodes as U+FFFD).
char32_t decode(std::string_view text, std::size_t pos, std::size_t& len);

// `text` without leading / trailing / both White_Space characters (views).
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// Appends the UTF-8 encoding of code point `c` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// Number of code points in `text` (an invalid byte counts as one).
std::size_t code_point_count(std::string_view text);

// Whether `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// `text` with every maximal ill-formed subsequence replaced by one U+FFFD
// (the Unicode "substitution of maximal subparts"); valid text comes back
// unchanged.
std::string to_valid_utf8(std::string_view text);

}  // namespace quillon::unicode
