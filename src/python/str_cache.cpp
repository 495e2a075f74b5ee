/*
 * Keeps a per-thread, direct-mapped cache of short Python str objects, so that texts repeated
 * while a StrCache is alive reuse one object.
 */
#include "python/str_cache.h"

#include <cstring>

#include "python/errors.h"
#include "python/model_classes.h"
#include "support/json_value.h"

namespace quillon::py {

namespace {

thread_local StrCache* active = nullptr;

// The slot count is a power of two, so masking the hash picks a slot the way a modulo would.
std::size_t slot_of(std::string_view text, std::size_t slots) { return json::key_hash(text) & (slots - 1); }

}  // namespace

StrCache::StrCache() : slots_(new Slot[kSlots]) {
  // Only one cache can be active per thread at a time.
  check_invariant(active == nullptr, "nested str caches");
  active = this;
}

StrCache::~StrCache() { active = nullptr; }

Ref cached_str(std::string_view text) {
  StrCache* cache = active;
  // With no active cache, or for a text longer than kMaxBytes, a fresh str is made each time.
  if (cache == nullptr || text.size() > StrCache::kMaxBytes) return arg_str(text);
  static_assert((StrCache::kSlots & (StrCache::kSlots - 1)) == 0);
  StrCache::Slot& slot = cache->slots_[slot_of(text, StrCache::kSlots)];
  // A hit needs the same size and the same bytes. On a miss the slot is simply overwritten, so two
  // texts that collide take turns.
  if (slot.str && slot.size == text.size() && std::memcmp(slot.text, text.data(), text.size()) == 0) {
    return slot.str;
  }
  Ref str = arg_str(text);
  slot.str = str;
  slot.size = static_cast<std::uint8_t>(text.size());
  std::memcpy(slot.text, text.data(), text.size());
  return str;
}

}  // namespace quillon::py
