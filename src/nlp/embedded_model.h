// The process-wide English language model (UDPipe 1), built into the binary.
//
//   auto words = nlp::parse_with_embedded_model("I don't know.");
//   if (!words.ok()) report(words.error());   // "Invalid text (contains null byte)", ...
//   for (const ParsedWord& w : *words) use(w.form, w.lemma, w.upostag, w.sentence);
//
// The model image (several megabytes) is read-only data of the binary;
// nothing is read from disk. The model is loaded from
// it on the first parse of the process, never before, and stays loaded
// until the process ends; concurrent first callers wait for the one load.
//
// One lock (the model lock) admits one parse at a time; it is held only
// while the library tokenizes, tags and parses. A failure thrown while it
// is held poisons it: every later parse of the process then fails with the
// internal failure "model mutex not poisoned".
//
// Threads: any thread may call; no interpreter lock is involved, and no
// holder of the model lock ever waits for one, so callers that hold the
// interpreter lock may wait here. The caller blocks while another thread
// parses, and for about a second on the first call (the load).
//
// Forks: the child may parse. A fork waits only while another thread
// makes a tokenizer (microseconds). A load that was under way, or a model
// that another thread was using at the instant of the fork (the library
// keeps spin locks inside it), is left behind in the child, which loads its
// own model on first use.
//
// Exit: the parse passes through the exit gate (support/exit_gate.h) and
// stops between sentences once the process exits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nlp/parsed_word.h"
#include "support/result.h"

namespace quillon::nlp {

// The error of a text that holds a NUL character.
inline constexpr std::string_view kNulTextError = "Invalid text (contains null byte)";
// The error when the model cannot make a tokenizer.
inline constexpr std::string_view kNoTokenizerError = "Failed to create tokenizer";
// The error of a parse that the exit of the process cut short.
inline constexpr std::string_view kExitingError = "Analysis stopped: the process is exiting";

// Tokenizes, tags and parses `text` (UTF-8, given to the library whole)
// with the embedded model: the words of every sentence, in text order; or
// the library's error text (a failing step of one sentence fails the whole
// parse). Allocates. Throws std::runtime_error for the internal failures
// "embedded en-ewt.udpipe loads" and "model mutex not poisoned"; whatever
// the library throws (std::bad_alloc) passes through and poisons the lock.
Result<std::vector<ParsedWord>, std::string> parse_with_embedded_model(std::string_view text);

// The embedded model image (read-only data of the binary).
std::string_view embedded_model_image();

}  // namespace quillon::nlp
