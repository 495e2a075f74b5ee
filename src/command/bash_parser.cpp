#include "command/bash_parser.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "support/exit_gate.h"
#include "support/forks.h"
#include "support/platform.h"

extern "C" const TSLanguage* tree_sitter_bash(void);

namespace quillon::command {

namespace {

constexpr std::uint32_t kOldestAbi = 13;
constexpr std::uint32_t kNewestAbi = 15;
constexpr std::chrono::milliseconds kExitCheckInterval{20};

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;

ParserPtr new_bash_parser() {
  ParserPtr parser(ts_parser_new());
  const TSLanguage* bash = tree_sitter_bash();
  const bool loaded = bash_abi_supported(ts_language_abi_version(bash)) && ts_parser_set_language(parser.get(), bash);
  ts_language_delete(bash);
  if (!loaded) throw std::runtime_error("load bash grammar");
  return parser;
}

TSParser& thread_bash_parser() {
  thread_local ParserPtr parser;
  if (!parser) parser = new_bash_parser();
  return *parser;
}

// The whole line is one chunk; reads past its end give the end of input.
const char* read_line(void* payload, std::uint32_t byte_index, TSPoint, std::uint32_t* bytes_read) {
  const auto* line = static_cast<const std::string_view*>(payload);
  if (byte_index >= line->size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<std::uint32_t>(line->size() - byte_index);
  return line->data() + byte_index;
}

std::chrono::nanoseconds parse_budget(std::size_t bytes) {
  return kParseBudgetBase + kParseBudgetPerByte * static_cast<std::int64_t>(bytes);
}

// When a parse must stop: past the thread's processor-time deadline, when
// its line was given up, or when the process exits.
struct StopWhen {
  std::chrono::nanoseconds cpu_deadline;
  const std::atomic<bool>* given_up;  // null for a line nobody gives up
};

// Asked by the parser between parse steps: true ends the parse.
bool parse_must_stop(TSParseState* state) {
  const auto* stop = static_cast<const StopWhen*>(state->payload);
  return exit_gate::closing() || (stop->given_up != nullptr && stop->given_up->load(std::memory_order_relaxed)) ||
         platform::thread_cpu_time() > stop->cpu_deadline;
}

BashTree parse_here(std::string_view line, const std::atomic<bool>* given_up) {
  TSParser& parser = thread_bash_parser();
  StopWhen stop{platform::thread_cpu_time() + parse_budget(line.size()), given_up};
  TSInput input{&line, read_line, TSInputEncodingUTF8, nullptr};
  BashTree tree(ts_parser_parse_with_options(&parser, nullptr, input, TSParseOptions{&stop, parse_must_stop}));
  // A stopped parse would otherwise be resumed by the thread's next one.
  if (!tree) ts_parser_reset(&parser);
  return tree;
}

// One guarded parse, shared by the waiting thread and the parsing thread;
// the last of the two to let go deletes it (and its tree).
struct GuardedParse {
  explicit GuardedParse(std::string_view text) : line(text) {}
  const std::string line;  // a copy: the caller's line may be gone when a given-up parse ends
  std::atomic<bool> given_up{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;           // under mutex
  BashTree tree;               // under mutex
  std::exception_ptr failure;  // under mutex
};

// Given-up parses still running. Their threads do not exist in a fork's
// child.
std::atomic<int> given_up_running{0};
[[maybe_unused]] const bool reset_given_up_on_fork = [] {
  reset_in_fork_child([] { given_up_running.store(0); });
  return true;
}();

void run_guarded(const std::shared_ptr<GuardedParse>& parse) {
  BashTree tree;
  std::exception_ptr failure;
  try {
    tree = parse_here(parse->line, &parse->given_up);
  } catch (...) {
    failure = std::current_exception();
  }
  std::lock_guard lock(parse->mutex);
  parse->tree = std::move(tree);
  parse->failure = failure;
  parse->done = true;
  if (parse->given_up.load()) given_up_running.fetch_sub(1);
  parse->finished.notify_one();
}

BashTree parse_guarded(std::string_view line) {
  if (given_up_running.load() >= kMaxGivenUpParses) return nullptr;
  auto parse = std::make_shared<GuardedParse>(line);
  const auto wall_deadline = std::chrono::steady_clock::now() + 2 * parse_budget(line.size());
  try {
    std::thread([parse] { run_guarded(parse); }).detach();
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("failed to spawn thread: ") + e.what());
  }
  std::unique_lock lock(parse->mutex);
  // Waits in short steps, so that an exit of the process is not held up
  // for the whole budget.
  while (!parse->done) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= wall_deadline || exit_gate::closing()) {
      parse->given_up.store(true);
      given_up_running.fetch_add(1);
      return nullptr;
    }
    parse->finished.wait_until(lock, std::min(wall_deadline, now + kExitCheckInterval));
  }
  if (parse->failure) std::rethrow_exception(parse->failure);
  return std::move(parse->tree);
}

}  // namespace

bool bash_abi_supported(std::uint32_t version) { return version >= kOldestAbi && version <= kNewestAbi; }

BashTree parse_bash_line(std::string_view line) {
  if (line.size() >= std::numeric_limits<std::uint32_t>::max()) return nullptr;
  if (line.size() < kGuardedLineBytes) return parse_here(line, nullptr);
  return parse_guarded(line);
}

}  // namespace quillon::command
