// An allocator for containers that can grow large: blocks from 4 MiB on
// come straight from the system as pages of their own and go straight back
// when freed; smaller ones from the ordinary heap (mapping pages costs page
// faults and, with many threads, interrupts to every CPU when they go back:
// worth it only for blocks that size).
//
//   std::vector<Entry, LargeBlockAllocator<Entry>> entries;
//
// Why: such a container is filled on one thread (a parse worker) and freed
// on another (the Python caller's). Had the heap served it, freeing it
// would make the C library raise its thresholds for returning memory to the
// system, and every worker thread's heap would then keep tens of MiB for
// the life of the process. Stateless; any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "support/platform.h"

namespace quillon {

template <class T>
struct LargeBlockAllocator {
  using value_type = T;
  static constexpr std::size_t kOwnPagesFrom = std::size_t{4} << 20;

  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kOwnPagesFrom) return std::allocator<T>().allocate(n);
    void* pages = platform::map_pages(bytes);
    if (pages == nullptr) throw std::bad_alloc();
    return static_cast<T*>(pages);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kOwnPagesFrom) {
      std::allocator<T>().deallocate(p, n);
    } else {
      platform::unmap_pages(p, bytes);
    }
  }

  template <class U>
  friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace quillon
