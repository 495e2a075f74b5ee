// Sizing of the parse pool from QUILLON_PARSE_THREADS.
#include "parse/parse_pool.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/platform.h"

namespace quillon::parse {
namespace {

struct SizeCase {
  std::optional<std::string> setting;
  std::size_t cpus;
  std::size_t expected;  // 0: the processors available to the process
};

class PoolSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PoolSize, FollowsTheSetting) {
  const SizeCase& c = GetParam();
  // A zero in the table means the processor count of the machine running the test, so the "0"
  // setting expects that count rather than a pool of zero.
  std::size_t expected = c.expected == 0 ? platform::available_parallelism() : c.expected;
  EXPECT_EQ(requested_pool_size(c.setting, c.cpus), expected);
}

// Only plain digits with at most one leading plus are read; spaces, a minus, an empty or doubled
// sign, words and values past the 64-bit range fall back as if unset. The fallback is twice the
// CPU count kept between 2 and 32 (8 gives 16, 0 gives 2, 64 gives 32), and readable requests
// above 65535 are cut to 65535.
INSTANTIATE_TEST_SUITE_P(
    Settings, PoolSize,
    ::testing::Values(SizeCase{"4", 8, 4}, SizeCase{"+4", 8, 4}, SizeCase{"1", 8, 1},
                      SizeCase{" 4", 8, 16}, SizeCase{"4 ", 8, 16}, SizeCase{"-4", 8, 16}, SizeCase{"+", 8, 16},
                      SizeCase{"four", 8, 16}, SizeCase{"", 8, 16}, SizeCase{"++4", 8, 16},
                      SizeCase{"18446744073709551616", 8, 16}, SizeCase{std::nullopt, 8, 16},
                      SizeCase{std::nullopt, 1, 2}, SizeCase{std::nullopt, 0, 2}, SizeCase{std::nullopt, 16, 32},
                      SizeCase{std::nullopt, 64, 32}, SizeCase{"100000", 8, 65535},
                      SizeCase{"18446744073709551615", 8, 65535}, SizeCase{"0", 8, 0}));

}  // namespace
}  // namespace quillon::parse
