// Word counting shared by the stream filter and the scoring stages: a word
// is a maximal run of code points that are not Unicode White_Space. Pure
// function, any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillon::words {

// The number of words of `text`. Leading, trailing and repeated white space
// make no empty words; a byte that is not valid UTF-8 counts as a
// non-space character.
std::uint64_t word_count(std::string_view text);

}  // namespace quillon::words
