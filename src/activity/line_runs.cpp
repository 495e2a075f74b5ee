#include "activity/line_runs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "support/exit_gate.h"
#include "support/forks.h"
#include "support/json_value.h"
#include "support/platform.h"

namespace quillon::activity {

namespace {

using event::ReadError;
using event::TranscriptEntry;

// Reading threads of all calls at this moment, the calls' own included.
constinit std::atomic<std::size_t> reading_threads{0};
constinit std::atomic<bool> fork_reset_registered{false};

// The threads of the parent's calls do not exist in a child.
void reset_budget_in_fork_child() {
  if (!fork_reset_registered.exchange(true)) reset_in_fork_child([] { reading_threads.store(0); });
}

// A claim on the budget: the calling thread, and as many helpers (up to
// `wanted`) as the budget has room for. Given back on destruction.
class ThreadClaim {
 public:
  explicit ThreadClaim(std::size_t wanted) {
    reset_budget_in_fork_child();
    const std::size_t limit = std::max<std::size_t>(platform::available_parallelism() / 2, 1);
    std::size_t busy = reading_threads.load();
    do {
      helpers_ = busy + 1 < limit ? std::min(wanted, limit - busy - 1) : 0;
    } while (!reading_threads.compare_exchange_weak(busy, busy + 1 + helpers_));
  }
  ~ThreadClaim() { reading_threads.fetch_sub(1 + helpers_); }
  ThreadClaim(const ThreadClaim&) = delete;
  ThreadClaim& operator=(const ThreadClaim&) = delete;

  std::size_t helpers() const { return helpers_; }

 private:
  std::size_t helpers_ = 0;
};

// `bytes` cut into at most `count` runs of whole lines, in order.
std::vector<std::string_view> cut_into_runs(std::string_view bytes, std::size_t count) {
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  for (std::size_t i = 1; i < count && start < bytes.size(); ++i) {
    const std::size_t from = std::max(start, bytes.size() / count * i);
    const void* nl = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
    if (nl == nullptr) break;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) + 1;
    runs.push_back(bytes.substr(start, end - start));
    start = end;
  }
  if (start < bytes.size()) runs.push_back(bytes.substr(start));
  return runs;
}

// One run and what reading it gave.
struct Run {
  std::string_view lines;
  event::EntryList entries;
  std::optional<Result<bool, ReadError>> outcome;
  std::exception_ptr failure;

  void read() {
    try {
      exit_gate::Pass pass;
      if (!pass) {
        outcome.emplace(false);
        return;
      }
      json::Parser parser;
      outcome.emplace(parse::parse_transcript_lines(parser, lines, entries, nullptr));
    } catch (...) {
      // Carried to the calling thread, which rethrows it after the join.
      failure = std::current_exception();
    }
  }
};

}  // namespace

Result<bool, ReadError> read_lines_in_runs(const parse::FileBytes& bytes, event::EntryList& entries,
                                           std::size_t min_run_bytes) {
  const std::string_view all(bytes.data(), bytes.size());
  const std::size_t wanted = std::max<std::size_t>(all.size() / std::max<std::size_t>(min_run_bytes, 1), 1) - 1;
  ThreadClaim claim(wanted);
  if (claim.helpers() == 0) {
    json::Parser parser;
    return parse::parse_transcript_lines(parser, all, entries, nullptr);
  }

  std::vector<Run> runs;
  for (std::string_view lines : cut_into_runs(all, claim.helpers() + 1)) runs.push_back(Run{lines, {}, {}, {}});
  {
    std::vector<std::thread> helpers;
    // Every started helper is joined on every way out of this block.
    struct JoinAll {
      std::vector<std::thread>& threads;
      ~JoinAll() {
        for (std::thread& thread : threads) thread.join();
      }
    } join_all{helpers};
    helpers.reserve(runs.size() - 1);
    std::size_t started = 1;
    for (; started < runs.size(); ++started) {
      try {
        helpers.emplace_back([run = &runs[started]] { run->read(); });
      } catch (const std::system_error&) {
        break;  // no thread to be had: the calling thread reads the runs left over
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    runs[0].read();
    for (std::size_t i = started; i < runs.size(); ++i) runs[i].read();
  }

  std::size_t total = 0;
  for (Run& run : runs) {
    if (run.failure) std::rethrow_exception(run.failure);
    if (!run.outcome->ok()) return Err{std::move(*run.outcome).error()};
    if (!run.outcome->value()) return false;
    total += run.entries.size();
  }
  entries.reserve(total);
  for (Run& run : runs) {
    std::move(run.entries.begin(), run.entries.end(), std::back_inserter(entries));
    run.entries = {};
  }
  return true;
}

}  // namespace quillon::activity
