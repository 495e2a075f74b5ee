// libFuzzer target: the score spec reader on any input, then every spec it
// accepts applied to buckets cut from the input. The first byte chooses
// where the rest goes: the whole spec, or the `stages` array of a spec, so
// that the fuzzer reaches the stage readers without first having to invent
// the spec around them; its high bit chooses whether the stages that call
// the language model run (on the input's first words only, since the model
// takes about a millisecond per word). Any input must end in a spec or an
// error text, and every bucket in a score, never a crash, hang or
// sanitizer report.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mining/score_spec.h"
#include "mining/score_stages.h"
#include "support/words.h"

namespace {

using namespace quillon;

// The input cut at line feeds into texts, and the texts into buckets of
// up to three; at most `limit` texts.
std::vector<std::vector<std::string_view>> buckets_of(std::string_view text, std::size_t limit) {
  std::vector<std::vector<std::string_view>> buckets(1);
  std::size_t count = 0;
  while (count < limit) {
    const std::size_t end = text.find('\n');
    if (buckets.back().size() == 3) buckets.emplace_back();
    buckets.back().push_back(text.substr(0, end));
    ++count;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return buckets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool with_lexicon = (data[0] & 0x80) != 0;
  const std::string text = (data[0] & 1) ? std::string(R"({"stages":)") + std::string(rest) + "}" : std::string(rest);
  auto spec = mining::parse_score_spec(text);
  if (!spec.ok()) {
    if (spec.error().empty()) __builtin_trap();
    return 0;
  }
  for (const auto& bucket : buckets_of(rest, 64)) {
    const std::optional<std::int64_t> fixed = mining::short_circuit_score(spec->short_circuits, bucket);
    if (fixed && spec->short_circuits.empty()) __builtin_trap();
  }
  // Without the model: raw scores that no clamp or demotion starts from, so
  // only the phrase clamps run, on every text.
  std::vector<mining::ScoreStage> phrase_stages;
  std::set<std::int64_t> from_scores;
  for (const mining::ScoreStage& stage : spec->stages) {
    if (std::holds_alternative<mining::ResumeClampStage>(stage)) phrase_stages.push_back(stage);
    if (const auto* clamp = std::get_if<mining::PositiveClampStage>(&stage)) from_scores.insert(clamp->from_score);
    if (const auto* demote = std::get_if<mining::MildIrritationDemoteStage>(&stage)) {
      from_scores.insert(demote->from_score);
    }
  }
  std::int64_t unused = std::numeric_limits<std::int64_t>::min();
  while (from_scores.contains(unused)) ++unused;
  mining::LexiconMemo memo;
  for (const auto& bucket : buckets_of(rest, 64)) {
    auto score = mining::apply_score_stages(phrase_stages, bucket, unused, memo);
    if (!score.ok()) __builtin_trap();
  }
  if (!with_lexicon || spec->stages.empty()) return 0;
  // With the model: the whole stage list on the first few short texts,
  // from every starting score the stages name.
  std::vector<std::string_view> short_texts;
  const std::vector<std::vector<std::string_view>> first = buckets_of(rest, 4);
  for (const std::string_view t : first.front()) {
    if (t.size() <= 24 && words::word_count(t) <= 3) short_texts.push_back(t);
  }
  for (const std::int64_t from : from_scores) {
    auto score = mining::apply_score_stages(spec->stages, short_texts, from, memo);
    if (!score.ok() && score.error().empty()) __builtin_trap();
  }
  return 0;
}
