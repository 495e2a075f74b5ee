/*
 * Routes every tree-sitter allocation through hooks that put a header in front of each block. When
 * the thread has a current ParseMemory, the hooks also link the block into that memory's circular
 * list and charge its bytes. A ParseMemory becomes its thread's current memory when it is built.
 * When it ends, it frees every block still linked and restores the previous memory. Charges count
 * only between start_counting and stop_counting.
 */
#include "command/parse_memory.h"

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace quillon::command {

namespace {

using Block = ParseMemory::Block;
static_assert(sizeof(Block) % alignof(std::max_align_t) == 0, "a block's payload keeps malloc's alignment");

// The largest request whose size, with the header added, still fits in size_t.
constexpr std::size_t kMaxPayload = std::numeric_limits<std::size_t>::max() - sizeof(Block);

// While this is null, blocks allocated on this thread are untracked and uncharged.
thread_local ParseMemory* current_memory = nullptr;

Block* header_of(void* payload) { return static_cast<Block*>(payload) - 1; }

}  // namespace

// The allocator hooks, friends of ParseMemory. They throw (WorkBudgetSpent,
// std::bad_alloc) instead of returning null: tree-sitter does not check.
struct Hooks {
  static void link(ParseMemory* memory, Block* block) {
    block->owner = memory;
    if (memory == nullptr) {
      block->prev = block->next = nullptr;
      return;
    }
    Block* head = &memory->head_;
    block->prev = head;
    block->next = head->next;
    head->next->prev = block;
    head->next = block;
  }

  static void unlink(Block* block) {
    if (block->owner == nullptr) return;
    block->prev->next = block->next;
    block->next->prev = block->prev;
  }

  static void charge(ParseMemory* memory, std::size_t bytes) {
    if (memory != nullptr) memory->charge(bytes);
  }

  static void* allocate(std::size_t size, bool zeroed) {
    if (size > kMaxPayload) throw std::bad_alloc();
    ParseMemory* memory = current_memory;
    // The charge comes before malloc, so a throw past the budget leaves no block behind. With a
    // 32-byte header, a 100-byte request costs 132 units.
    charge(memory, sizeof(Block) + size);
    void* raw = zeroed ? std::calloc(1, sizeof(Block) + size) : std::malloc(sizeof(Block) + size);
    if (raw == nullptr) throw std::bad_alloc();
    Block* block = static_cast<Block*>(raw);
    block->size = size;
    link(memory, block);
    return block + 1;
  }

  static void* malloc(std::size_t size) { return allocate(size, false); }

  static void* calloc(std::size_t count, std::size_t size) {
    // Rejects a count times size that would overflow, before multiplying.
    if (size != 0 && count > kMaxPayload / size) throw std::bad_alloc();
    return allocate(count * size, true);
  }

  static void* realloc(void* payload, std::size_t size) {
    if (payload == nullptr) return allocate(size, false);
    if (size > kMaxPayload) throw std::bad_alloc();
    Block* block = header_of(payload);
    ParseMemory* memory = block->owner;
    // Only growth is charged, and to the block's own memory; shrinking costs nothing.
    if (size > block->size) charge(memory, size - block->size);
    // The block is unlinked first because realloc may move it and leave its neighbours pointing at
    // freed memory. On failure the old block is still valid, so it is linked again.
    unlink(block);
    Block* moved = static_cast<Block*>(std::realloc(block, sizeof(Block) + size));
    if (moved == nullptr) {
      link(memory, block);
      throw std::bad_alloc();
    }
    moved->size = size;
    link(memory, moved);
    return moved + 1;
  }

  static void free(void* payload) {
    if (payload == nullptr) return;
    Block* block = header_of(payload);
    unlink(block);
    std::free(block);
  }
};

void install_parse_memory() {
  // The function-local static installs the hooks exactly once, even when several threads call at
  // the same time.
  [[maybe_unused]] static const bool installed = [] {
    ts_set_allocator(Hooks::malloc, Hooks::calloc, Hooks::realloc, Hooks::free);
    return true;
  }();
}

ParseMemory::ParseMemory() : previous_(current_memory) {
  head_.prev = head_.next = &head_;
  head_.owner = this;
  head_.size = 0;
  current_memory = this;
}

ParseMemory::~ParseMemory() {
  free_all();
  current_memory = previous_;
}

void ParseMemory::start_counting(std::uint64_t budget) {
  work_ = 0;
  budget_ = budget;
  counting_ = true;
}

void ParseMemory::stop_counting() { counting_ = false; }

void ParseMemory::charge(std::uint64_t units) {
  if (!counting_) return;
  work_ += units;
  // Units are added before the check, so work() includes the charge that crossed the budget.
  if (work_ > budget_) throw WorkBudgetSpent{};
}

void ParseMemory::free_all() noexcept {
  Block* block = head_.next;
  // Each block is freed without being unlinked, and the sentinel is reset to an empty list
  // afterwards.
  while (block != &head_) {
    Block* next = block->next;
    std::free(block);
    block = next;
  }
  head_.prev = head_.next = &head_;
}

}  // namespace quillon::command
