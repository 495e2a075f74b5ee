#include "command/syntax_walk.h"

#include <algorithm>
#include <cstdint>

#include "command/command_words.h"
#include "support/unicode.h"

namespace quillon::command {

namespace {

// Node types whose text becomes the name or an argument of a command.
constexpr std::array<std::string_view, 7> kWordTypes = {"word",      "string",           "raw_string",   "number",
                                                        "expansion", "simple_expansion", "concatenation"};

constexpr std::array<std::string_view, 1> kPipeSeparator = {"|"};
constexpr std::array<std::string_view, 1> kStatementSeparator = {";"};

// A cursor that is deleted on every path out.
class Cursor {
 public:
  explicit Cursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
  ~Cursor() { ts_tree_cursor_delete(&cursor_); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Calls visit(child) for every child of `node`, named or not, in order.
  template <class Visit>
  void for_each_child(TSNode node, Visit&& visit) {
    if (ts_node_child_count(node) == 0) return;
    ts_tree_cursor_reset(&cursor_, node);
    if (!ts_tree_cursor_goto_first_child(&cursor_)) return;
    do {
      visit(ts_tree_cursor_current_node(&cursor_));
    } while (ts_tree_cursor_goto_next_sibling(&cursor_));
  }

 private:
  TSTreeCursor cursor_;
};

// Whether a child is one of `separators` by its type or its text. No
// separator is longer than two bytes, or four with quotes around it, so
// longer nodes are passed without reading their text.
template <std::size_t N>
bool is_separator(TSNode child, std::string_view line, const std::array<std::string_view, N>& separators) {
  if (is_one_of(separators, ts_node_type(child))) return true;
  if (ts_node_end_byte(child) - ts_node_start_byte(child) > 4) return false;
  return is_one_of(separators, node_text(child, line));
}

SimpleCommand simple_command(TSNode command, std::string_view line, Cursor& cursor) {
  SimpleCommand out;
  cursor.for_each_child(command, [&](TSNode child) {
    const std::string_view type = ts_node_type(child);
    if (type == "command_name") {
      out.name = node_text(child, line);
    } else if (is_one_of(kWordTypes, type)) {
      const std::string_view text = node_text(child, line);
      if (out.name.empty()) {
        out.name = text;
      } else {
        out.args.push_back(text);
      }
    }
  });
  return out;
}

}  // namespace

std::string_view node_text(TSNode node, std::string_view line) {
  const std::uint32_t start = ts_node_start_byte(node);
  const std::uint32_t end = ts_node_end_byte(node);
  if (start > end || end > line.size()) return {};
  std::string_view text = line.substr(start, end - start);
  if (!unicode::is_valid_utf8(text)) return {};
  const std::string_view type = ts_node_type(node);
  if ((type == "string" || type == "raw_string") && text.size() >= 2 && text.front() == text.back() &&
      (text.front() == '"' || text.front() == '\'')) {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

void collect_simple_commands(TSNode node, std::string_view line, std::vector<SimpleCommand>& out) {
  Cursor cursor(node);
  // Nodes still to visit, the next one last; children are pushed in
  // reverse so that they are visited in order.
  std::vector<TSNode> pending{node};
  std::vector<TSNode> children;
  while (!pending.empty()) {
    const TSNode current = pending.back();
    pending.pop_back();
    const std::string_view type = ts_node_type(current);
    if (type == "command") {
      out.push_back(simple_command(current, line, cursor));
      continue;
    }
    children.clear();
    cursor.for_each_child(current, [&](TSNode child) {
      if (type == "list") {
        if (is_separator(child, line, COMPOUND_OPS)) return;
      } else if (type == "pipeline") {
        if (is_separator(child, line, kPipeSeparator)) return;
      } else if (type == "program") {
        if (is_separator(child, line, kStatementSeparator)) return;
      } else if (type == "redirected_statement") {
        if (std::string_view(ts_node_type(child)) == "file_redirect") return;
      }
      children.push_back(child);
    });
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

}  // namespace quillon::command
