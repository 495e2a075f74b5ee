// The memory of tree-sitter's bash parses: every block the library
// allocates is charged to the parse that runs on the calling thread, and a
// parse that runs out of its work budget is abandoned, everything it
// allocated freed in one sweep.
//
//   install_parse_memory();                   // once, before any parser exists
//   ParseMemory memory;                       // this thread's blocks from now on
//   memory.start_counting(budget);
//   ... ts_parser_parse...(...)               // throws WorkBudgetSpent past the budget
//   memory.stop_counting();
//   // ~ParseMemory frees what is still held
//
// Why: on some malformed lines tree-sitter's error recovery needs time and
// memory that grow with the square of the line (a 15 kB line: seconds and
// gigabytes). The library asks whether to stop only once every hundred
// parse actions, and one action can take a good part of that (copying the
// parse stack's subtree arrays), or a token can take it (the lexer reading
// the rest of the line again). Its allocator hooks are a place every such
// step passes through, so the budget is charged there, in bytes allocated,
// which no clock or machine load changes; the parse's input reader charges
// the lexer's reading through charge(). When the budget is spent, the hook
// throws, the exception unwinds through the library's frames (compiled
// with -fexceptions), and the parse's blocks are freed without the
// library's help: its state is half-updated and never touched again.
//
// Ownership: a ParseMemory owns every block tree-sitter allocates on its
// thread while it is the thread's current memory, including parsers and
// trees made then; they must be deleted, or given up, before it ends.
// Blocks are freed on the thread that holds their ParseMemory. Not
// copyable; one thread. A block allocated with no current memory is
// untracked and freed normally.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon::command {

// Thrown by the allocator hooks and by ParseMemory::charge when a parse has
// used its budget. Not a std::exception: nothing but the parse's own
// handler should catch it.
struct WorkBudgetSpent {};

// Points tree-sitter's allocator at the counting hooks. Idempotent and
// thread-safe; must run before the library allocates anything.
void install_parse_memory();

class ParseMemory {
 public:
  // Becomes the calling thread's current memory (a previous one is
  // restored when this one ends).
  ParseMemory();
  // Frees every block still held.
  ~ParseMemory();
  ParseMemory(const ParseMemory&) = delete;
  ParseMemory& operator=(const ParseMemory&) = delete;

  // From now on, allocations and charges count against `budget` units,
  // starting from zero: a new block costs its bytes and its header, a
  // reallocation the bytes it adds (what is freed is not given back).
  void start_counting(std::uint64_t budget);
  // Allocations no longer count (the tree is walked and deleted freely).
  void stop_counting();
  // Adds `units` of other work; throws WorkBudgetSpent past the budget.
  void charge(std::uint64_t units);
  // The units counted since start_counting.
  std::uint64_t work() const { return work_; }

  // Frees every block held now. Any parser or tree allocated from them is
  // gone with them and must not be used again.
  void free_all() noexcept;

  // The header in front of every block tree-sitter gets: the links of its
  // memory's list (null for an untracked block) and the size it asked for.
  struct Block {
    Block* prev;
    Block* next;
    ParseMemory* owner;
    std::size_t size;
  };

 private:
  friend struct Hooks;
  Block head_;  // sentinel of the circular list of held blocks
  ParseMemory* previous_;
  std::uint64_t work_ = 0;
  std::uint64_t budget_ = 0;
  bool counting_ = false;
};

}  // namespace quillon::command
