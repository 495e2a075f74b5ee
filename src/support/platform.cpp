#include "support/platform.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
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
  std::string copy(name.substr(0, 15));
  pthread_setname_np(pthread_self(), copy.c_str());
#else
  (void)name;
#endif
}

std::size_t online_cpu_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

std::size_t available_parallelism() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
#endif
  return online_cpu_count();
}

std::chrono::nanoseconds thread_cpu_time() {
  timespec ts;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void at_fork_in_child(void (*handler)()) {
  if (pthread_atfork(nullptr, nullptr, handler) != 0) throw std::runtime_error("cannot register a fork handler");
}

void* find_loaded_symbol(const char* name) { return dlsym(RTLD_DEFAULT, name); }

void at_fork(void (*prepare)(), void (*in_parent)(), void (*in_child)()) {
  if (pthread_atfork(prepare, in_parent, in_child) != 0) throw std::runtime_error("cannot register a fork handler");
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace quillon::platform
