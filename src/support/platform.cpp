/*
 * Wraps a few operating-system calls in small independent functions that share no state, choosing
 * each platform's branch at compile time and turning the system's failure codes into a null
 * pointer, zero, one, an empty optional or an exception.
 */
#include "support/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#if defined(__linux__)
#include <sched.h>
#endif

namespace quillon::platform {

void set_current_thread_name(std::string_view name) {
#if defined(__APPLE__)
  std::string copy(name.substr(0, 63));
  pthread_setname_np(copy.c_str());
#elif defined(__linux__)
  // Linux allows 16 bytes including the terminator, so longer names are cut to 15 bytes before the
  // call.
  std::string copy(name.substr(0, 15));
  pthread_setname_np(pthread_self(), copy.c_str());
#else
  (void)name;
#endif
}

std::size_t online_cpu_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, which becomes 1.
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

std::size_t available_parallelism() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    // A failed call or an empty mask falls back to the online count.
    if (n > 0) return static_cast<std::size_t>(n);
  }
#endif
  return online_cpu_count();
}

void at_fork_in_child(void (*handler)()) {
  if (pthread_atfork(nullptr, nullptr, handler) != 0) throw std::runtime_error("cannot register a fork handler");
}

void* find_loaded_symbol(const char* name) { return dlsym(RTLD_DEFAULT, name); }

void at_fork(void (*prepare)(), void (*in_parent)(), void (*in_child)()) {
  if (pthread_atfork(prepare, in_parent, in_child) != 0) throw std::runtime_error("cannot register a fork handler");
}

void* map_pages(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, not null, so it is converted here.
  return p == MAP_FAILED ? nullptr : p;
}

void unmap_pages(void* pages, std::size_t bytes) noexcept { ::munmap(pages, bytes); }

void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

std::size_t resident_bytes() {
#if defined(__linux__)
  // /proc/self/statm: size, resident, ... in pages.
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  // One byte is held back so the terminator always fits.
  ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  unsigned long size = 0, resident = 0;
  if (std::sscanf(text, "%lu %lu", &size, &resident) != 2) return 0;
  // The second field counts resident pages: 1000 pages of 4096 bytes give 4096000.
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#else
  return 0;
#endif
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // The text is copied because a later setenv may change getenv's storage.
  return std::string(value);
}

}  // namespace quillon::platform
