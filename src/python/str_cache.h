// StrCache: the str objects of short texts that repeat within one batch.
//
//   StrCache cache;                  // active on this thread until it ends
//   Ref key = cached_str("type");    // the same object for the same text
//
// The objects of a transcript repeat the same dict keys ("type", "name",
// "input", ...) and short values thousands of times; decoding, allocating
// and hashing each one again costs more than a table lookup. A cache is
// active on the thread that made it, for as long as it lives (the length
// of one batch), and holds strong references to at most kSlots objects,
// released when it ends (or queued for release, like any Ref, on a thread
// that the interpreter ends while it shuts down). Without an active cache, cached_str makes a new
// str. Needs the interpreter lock; one thread, nested caches not allowed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "python/ref.h"

namespace quillon::py {

class StrCache {
 public:
  StrCache();
  ~StrCache();
  StrCache(const StrCache&) = delete;
  StrCache& operator=(const StrCache&) = delete;

  // Texts up to this many bytes are cached.
  static constexpr std::size_t kMaxBytes = 24;

 private:
  friend Ref cached_str(std::string_view text);
  static constexpr std::size_t kSlots = 1024;
  struct Slot {
    Ref str;  // null while the slot is empty
    std::uint8_t size = 0;
    char text[kMaxBytes];
  };
  std::unique_ptr<Slot[]> slots_;
};

// A str of `text` (valid UTF-8): from the active cache when it is short
// enough, else new. Throws InternalFailure when Python cannot make it.
Ref cached_str(std::string_view text);

}  // namespace quillon::py
