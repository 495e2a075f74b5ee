#include "nlp/embedded_model.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <utility>

#include "support/exit_gate.h"
#include "support/forks.h"
#include "support/unicode.h"
#include "udpipe.h"

// Defined by the generated assembler unit that includes the model file.
extern "C" {
__attribute__((visibility("hidden"))) extern const char quillon_udpipe_model_data[];
__attribute__((visibility("hidden"))) extern const std::uint64_t quillon_udpipe_model_size;
}

namespace quillon::nlp {

namespace {

namespace ud = ufal::udpipe;

struct ModelCell {
  std::mutex load_mutex;                          // held while the model loads
  std::atomic<const ud::model*> loaded{nullptr};  // set once, never freed
  // Held while the library makes a tokenizer, which takes a process-wide
  // spin lock of the library's own that a child of a fork taken at that
  // instant could never get: a fork waits for this mutex (microseconds).
  std::mutex tokenizer_mutex;
  std::mutex lock;        // the model lock
  bool poisoned = false;  // guarded by `lock`
  // Whether a thread runs the library under the model lock. The model
  // holds spin locks of its own (its caches) that such a thread may hold.
  std::atomic<bool> busy{false};
};

// Constant-initialised and never destroyed: a daemon thread may still
// parse while the process exits, and a fork copies no half-run guard.
union ModelCellStorage {
  constexpr ModelCellStorage() : cell() {}
  ~ModelCellStorage() {}
  ModelCell cell;
};
constinit ModelCellStorage storage;

void before_fork() { storage.cell.tokenizer_mutex.lock(); }

void after_fork_in_parent() { storage.cell.tokenizer_mutex.unlock(); }

// The child starts with every mutex free. A load that another thread had
// under way is started over (the model is published only once complete).
// A model that was in use at the fork may have its spin locks held by a
// thread the child does not have: the child leaves it alone (leaked) and
// loads its own on first use.
void after_fork_in_child() {
  ModelCell& cell = storage.cell;
  new (&cell.load_mutex) std::mutex();
  new (&cell.tokenizer_mutex) std::mutex();
  new (&cell.lock) std::mutex();
  if (cell.busy.load()) {
    cell.busy.store(false);
    cell.loaded.store(nullptr);
  }
}

[[maybe_unused]] const bool held_across_fork = [] {
  hold_across_fork(before_fork, after_fork_in_parent, after_fork_in_child);
  return true;
}();

// Reads the model image in place: the library only reads through an
// istream, so the get area points into the read-only image.
class ImageBuffer : public std::streambuf {
 public:
  explicit ImageBuffer(std::string_view image) {
    char* begin = const_cast<char*>(image.data());  // never written through
    setg(begin, begin, begin + image.size());
  }
};

// The loaded model, loading it on the first call; nothing when the process
// is exiting.
const ud::model* load_embedded_model() {
  ModelCell& cell = storage.cell;
  if (const ud::model* model = cell.loaded.load(std::memory_order_acquire)) return model;
  std::lock_guard guard(cell.load_mutex);
  if (const ud::model* model = cell.loaded.load(std::memory_order_acquire)) return model;
  // The library's statics were made when the binary was loaded; from now
  // on, exit waits for the work inside the gate before destroying them.
  static constinit std::atomic<bool> gated{false};
  if (!gated.exchange(true)) exit_gate::close_before_statics_made_so_far();
  exit_gate::Pass pass;
  if (!pass) return nullptr;
  ImageBuffer buffer(embedded_model_image());
  std::istream in(&buffer);
  const ud::model* model = ud::model::load(in);
  if (model == nullptr) throw std::runtime_error("embedded en-ewt.udpipe loads");
  cell.loaded.store(model, std::memory_order_release);
  return model;
}

std::unique_ptr<ud::input_format> new_tokenizer(const ud::model& model) {
  std::lock_guard guard(storage.cell.tokenizer_mutex);
  return std::unique_ptr<ud::input_format>(model.new_tokenizer(std::string()));
}

std::string valid_utf8(std::string&& text) {
  if (unicode::is_valid_utf8(text)) return std::move(text);
  return unicode::to_valid_utf8(text);
}

// Moves the words of a tagged and parsed sentence (after its root) out.
void take_words(ud::sentence& sentence, std::int32_t number, std::vector<ParsedWord>& out) {
  for (std::size_t i = 1; i < sentence.words.size(); ++i) {
    ud::word& word = sentence.words[i];
    out.push_back(ParsedWord{valid_utf8(std::move(word.form)), valid_utf8(std::move(word.lemma)),
                             valid_utf8(std::move(word.upostag)), valid_utf8(std::move(word.xpostag)),
                             valid_utf8(std::move(word.feats)), valid_utf8(std::move(word.deprel)),
                             valid_utf8(std::move(word.misc)), word.id, word.head, number});
  }
}

// Tokenizes, tags and parses with the model lock held.
Result<std::vector<ParsedWord>, std::string> run_library(const ud::model& model, std::string_view text) {
  std::unique_ptr<ud::input_format> tokenizer = new_tokenizer(model);
  if (!tokenizer) return Err{std::string(kNoTokenizerError)};
  const std::string options;  // the library's defaults
  tokenizer->set_text(ud::string_piece(text.data(), text.size()));
  std::vector<ParsedWord> words;
  ud::sentence sentence;
  std::string error;
  std::optional<std::string> failure;
  std::int32_t number = 0;
  while (tokenizer->next_sentence(sentence, error)) {
    if (exit_gate::closing()) return Err{std::string(kExitingError)};
    if (!model.tag(sentence, options, error) || !model.parse(sentence, options, error)) failure = error;
    take_words(sentence, number, words);
    ++number;
  }
  if (!error.empty()) failure = std::move(error);  // the tokenizer's own failure
  if (failure) return Err{std::move(*failure)};
  return words;
}

}  // namespace

std::string_view embedded_model_image() {
  return std::string_view(quillon_udpipe_model_data, static_cast<std::size_t>(quillon_udpipe_model_size));
}

Result<std::vector<ParsedWord>, std::string> parse_with_embedded_model(std::string_view text) {
  ModelCell& cell = storage.cell;
  const ud::model* model = load_embedded_model();
  if (model == nullptr) return Err{std::string(kExitingError)};
  std::lock_guard lock(cell.lock);
  if (cell.poisoned) throw std::runtime_error("model mutex not poisoned");
  if (text.find('\0') != std::string_view::npos) return Err{std::string(kNulTextError)};
  exit_gate::Pass pass;
  if (!pass) return Err{std::string(kExitingError)};
  cell.busy.store(true);
  try {
    auto words = run_library(*model, text);
    cell.busy.store(false);
    return words;
  } catch (...) {
    // Whatever the library threw may have left the model half-way; no
    // later parse may use it.
    cell.poisoned = true;
    cell.busy.store(false);
    throw;
  }
}

}  // namespace quillon::nlp
