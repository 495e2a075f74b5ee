// Negation scopes over synthetic parses: which words a cue covers, what
// ends a scope, and what neither counts nor ends it.
#include "nlp/negation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::nlp {
namespace {

// A word given as lemma/UPOS, in sentence `sentence`.
struct W {
  const char* lemma;
  const char* upos;
  // Defaults to 0, so a case that gives no sentence numbers puts all its words in one sentence.
  int sentence = 0;
};

struct NegationCase {
  const char* name;
  std::vector<W> words;
  // One flag per word, in the same order as the words.
  std::vector<bool> expected;
};

// Form and lemma both get the given text, so the cases hold whichever of the two the cue check
// reads; the other ParsedWord fields keep their defaults.
std::vector<ParsedWord> parse_of(const std::vector<W>& words) {
  std::vector<ParsedWord> out;
  for (const W& w : words) {
    ParsedWord word;
    word.form = w.lemma;
    word.lemma = w.lemma;
    word.upostag = w.upos;
    word.sentence = w.sentence;
    out.push_back(word);
  }
  return out;
}

class NegationTest : public ::testing::TestWithParam<NegationCase> {};

// In every case below the cue word itself stays unflagged; only words after it can be marked.
TEST_P(NegationTest, FlagsTheWordsInsideScopes) {
  EXPECT_EQ(negation_flags(parse_of(GetParam().words)), GetParam().expected);
}

// Read together, the cases fix the scope rules: a cue flags the following ADJ, ADV, INTJ, NOUN,
// VERB and PROPN words; PUNCT, CCONJ, SCONJ and a change of sentence end the scope; DET, AUX,
// PART, PRON, ADP, NUM, SYM and X are neither flagged nor end it. A cue is recognised before its
// tag is judged, so "no" tagged PUNCT still opens a scope, and a cue inside a scope is skipped
// without restarting it. Matching is exact: "Not" is no cue and "adj" no negatable tag.
INSTANTIATE_TEST_SUITE_P(
    All, NegationTest,
    ::testing::Values(
        NegationCase{"empty", {}, {}},
        NegationCase{"scope_ends_at_punct",
                     {{"not", "PART"}, {"very", "ADV"}, {"good", "ADJ"}, {",", "PUNCT"}, {"bad", "ADJ"}},
                     {false, true, true, false, false}},
        NegationCase{
            "every_negatable_tag",
            {{"never", "ADV"}, {"a", "ADJ"}, {"b", "ADV"}, {"c", "INTJ"}, {"d", "NOUN"}, {"e", "VERB"}, {"f", "PROPN"}},
            {false, true, true, true, true, true, true}},
        NegationCase{"other_tags_neither_flag_nor_close",
                     {{"no", "DET"},
                      {"the", "DET"},
                      {"be", "AUX"},
                      {"to", "PART"},
                      {"it", "PRON"},
                      {"in", "ADP"},
                      {"2", "NUM"},
                      {"$", "SYM"},
                      {"x", "X"},
                      {"fine", "ADJ"}},
                     {false, false, false, false, false, false, false, false, false, true}},
        NegationCase{"cconj_and_sconj_close",
                     {{"not", "PART"},
                      {"a", "ADJ"},
                      {"and", "CCONJ"},
                      {"b", "ADJ"},
                      {"without", "ADP"},
                      {"c", "NOUN"},
                      {"because", "SCONJ"},
                      {"d", "ADJ"}},
                     {false, true, false, false, false, true, false, false}},
        NegationCase{"second_cue_is_not_flagged_and_keeps_the_scope",
                     {{"not", "PART"}, {"nothing", "PRON"}, {"none", "NOUN"}, {"good", "ADJ"}},
                     {false, false, false, true}},
        NegationCase{"closing_cue_opens_a_new_scope",
                     {{"no", "PUNCT"}, {"good", "ADJ"}, {".", "PUNCT"}, {"good", "ADJ"}},
                     {false, true, false, false}},
        NegationCase{"cue_at_sentence_end_stops_there",
                     {{"not", "PART", 0}, {"good", "ADJ", 1}, {"fine", "ADJ", 1}},
                     {false, false, false}},
        NegationCase{"scope_stops_at_sentence_change",
                     {{"not", "PART", 0}, {"good", "ADJ", 0}, {"fine", "ADJ", 1}},
                     {false, true, false}},
        NegationCase{"cue_opening_the_next_sentence_works",
                     {{"not", "PART", 0}, {"never", "ADV", 1}, {"fine", "ADJ", 1}},
                     {false, false, true}},
        NegationCase{"comparison_is_case_sensitive",
                     {{"Not", "PART"}, {"good", "ADJ"}, {"not", "PART"}, {"good", "adj"}, {"bad", "ADJ"}},
                     {false, false, false, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::nlp
