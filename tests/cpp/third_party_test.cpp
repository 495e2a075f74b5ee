// The pinned third-party libraries are built and linked as the later units
// need them: the bash grammar loads into the tree-sitter runtime and UDPipe
// answers with its version.
#include <gtest/gtest.h>
#include <tree_sitter/api.h>
#include <udpipe.h>

#include <cstring>
#include <string>

extern "C" const TSLanguage* tree_sitter_bash(void);

namespace {

TEST(ThirdParty, BashGrammarHasAbi15AndParsesACommand) {
  const TSLanguage* bash = tree_sitter_bash();
  EXPECT_EQ(ts_language_abi_version(bash), 15u);
  TSParser* parser = ts_parser_new();
  ASSERT_TRUE(ts_parser_set_language(parser, bash));
  const char* source = "git commit -m 'x' && ls";
  TSTree* tree = ts_parser_parse_string(parser, nullptr, source, static_cast<uint32_t>(std::strlen(source)));
  ASSERT_NE(tree, nullptr);
  TSNode root = ts_tree_root_node(tree);
  EXPECT_STREQ(ts_node_type(root), "program");
  EXPECT_FALSE(ts_node_has_error(root));
  ts_tree_delete(tree);
  ts_parser_delete(parser);
}

TEST(ThirdParty, UdpipeIsVersionOne) {
  auto v = ufal::udpipe::version::current();
  EXPECT_EQ(v.major, 1u);
}

}  // namespace
