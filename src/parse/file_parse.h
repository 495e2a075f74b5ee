// The per-file work of a stream: read a transcript file whole, cut it into
// lines, read every line that is a JSON object into a TranscriptEntry, keep
// the entries the filter keeps, and send them as one ParseBatch.
//
// Runs on parse-pool threads; no Python. A file that cannot be read, or
// with one entry the reader rejects, yields nothing at all.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "event/read_error.h"
#include "event/records.h"
#include "parse/filter_spec.h"
#include "support/channel.h"
#include "support/json_value.h"
#include "support/result.h"

namespace quillon::parse {

// One element of a stream's `paths`: the path as given and the caller's
// number, handed back unchanged with the file's batch.
struct PathItem {
  std::string path;
  double value = 0.0;
};

// One parsed file: its path, the kept entries in file order, the number.
// Owns everything; moved from the worker to the receiver.
struct ParseBatch {
  std::string path;
  event::EntryList events;
  double value = 0.0;
  std::size_t file_bytes = 0;  // size of the file read, for memory housekeeping
};

struct Permit {};

// What every file of one stream shares: the channels' ends and the filter.
struct StreamShared {
  Sender<ParseBatch> results;
  Sender<Permit> permits_back;
  Receiver<Permit> permits;
  std::shared_ptr<const FilterSpec> filter;  // null: keep every entry
};

// The bytes of one whole file, followed by json::Parser::padding() zero
// bytes so that lines can be parsed in place. Large files are held in pages
// of their own, returned to the system as soon as the file is done: the
// pool's threads take turns with files of every size, and memory the
// allocator kept per thread would otherwise grow with the number of
// threads rather than with the files in work. Owned by one thread at a time.
class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes() { release(); }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Makes room for `capacity` bytes plus the padding, keeping the bytes
  // read so far. Throws std::bad_alloc.
  void reserve(std::size_t capacity);
  char* tail() { return data_ + size_; }
  std::size_t room() const { return capacity_ - size_; }
  void grow_by(std::size_t n) { size_ += n; }
  // Zeroes the padding after the bytes.
  void seal();

 private:
  void release();
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // not counting the padding
  std::size_t mapped_ = 0;    // bytes of an own mapping, 0 for heap storage
};

// The whole file, read to its end (a file that grows meanwhile is read as
// far as it has grown). When it cannot be read, the system error number
// instead: ENOENT, EACCES, EISDIR for a directory, EIO..., and EINVAL for a
// path holding a NUL byte, which names no file. Throws std::bad_alloc when
// the bytes do not fit in memory.
Result<std::unique_ptr<FileBytes>, int> read_file_bytes(const std::string& path);

// Reads one line: skipped (ok, nothing appended) when blank, not JSON or
// not an object; otherwise the entry is appended unless the filter drops
// it; the reader's error rejects the line (and so the file). `line` must be
// followed by json::Parser::padding() readable bytes.
Result<bool, event::ReadError> parse_transcript_line(json::Parser& parser, std::string_view line,
                                                     event::EntryList& entries,
                                                     const FilterSpec* filter);

// Reads every line of a whole file in order with parse_transcript_line
// (cut at every "\n", the rest after the last "\n" a line when not empty)
// into `entries`, which first gets room for one entry per 1,400 bytes.
// Stops at the first error, or early when the process begins to exit
// (checked between lines): false then, and the caller drops what was read.
// Runs inside the exit gate (exit_gate.h).
Result<bool, event::ReadError> parse_transcript_lines(json::Parser& parser, const FileBytes& bytes,
                                                      event::EntryList& entries,
                                                      const FilterSpec* filter);
// The same over `lines`, a run of whole lines of a file's bytes (it starts
// at the start of the file or after a "\n"; it ends at the end of the file
// or after a "\n"); json::Parser::padding() readable bytes must follow it.
Result<bool, event::ReadError> parse_transcript_lines(json::Parser& parser, std::string_view lines,
                                                      event::EntryList& entries,
                                                      const FilterSpec* filter);

// All the work of one file: permit, read, parse, send, permit back.
void parse_files_worker(const PathItem& item, StreamShared& shared);

}  // namespace quillon::parse
