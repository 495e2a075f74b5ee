// The few operating-system services the system needs, one small function
// each, so that porting means touching only platform.cpp. Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::platform {

// Names the calling thread (as debuggers and /proc show it). Platforms
// with a short limit keep the first bytes that fit (15 on Linux).
void set_current_thread_name(std::string_view name);

// The number of online processors; 1 when the count fails.
std::size_t online_cpu_count();

// The number of processors this process may run on (its affinity mask
// where the platform has one); at least 1.
std::size_t available_parallelism();

// Registers `handler` to run in the child process of every later fork(),
// before fork() returns there (handlers run in registration order). Throws
// std::runtime_error when the system refuses.
void at_fork_in_child(void (*handler)());

// The address of a function or object named `name` among the code loaded
// into the process (the executable and its shared libraries); null when
// there is none.
void* find_loaded_symbol(const char* name);

// Registers `prepare` to run in the forking thread just before every later
// fork() (prepare handlers run in reverse registration order), and
// `in_parent` / `in_child` after it in the parent and the child. Throws
// std::runtime_error when the system refuses.
void at_fork(void (*prepare)(), void (*in_parent)(), void (*in_child)());

// `bytes` of zeroed, private, read-write pages of their own (rounded up to
// whole pages); null when the system refuses.
void* map_pages(std::size_t bytes);
// Gives back pages from map_pages (`bytes` as asked for then).
void unmap_pages(void* pages, std::size_t bytes) noexcept;

// Hands memory that the allocator holds free back to the system (the
// allocator keeps it per thread otherwise). Costs a walk over the free
// lists: call it after large blocks were released, not per allocation.
void return_free_memory();

// The process's resident memory in bytes, or 0 when the system does not
// tell. Reads a small kernel file: cheap, but not for every allocation.
std::size_t resident_bytes();

// The value of an environment variable, when set.
std::optional<std::string> env(const char* name);

}  // namespace quillon::platform
