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
  std::vector<event::TranscriptEntry> events;
  double value = 0.0;
};

struct Permit {};

// What every file of one stream shares: the channels' ends and the filter.
struct StreamShared {
  Sender<ParseBatch> results;
  Sender<Permit> permits_back;
  Receiver<Permit> permits;
  std::shared_ptr<const FilterSpec> filter;  // null: keep every entry
};

// The whole file as bytes followed by json::Parser::padding() readable
// bytes, so that lines can be parsed in place; nothing when it cannot be read.
std::unique_ptr<std::vector<char>> read_file_bytes(const std::string& path, std::size_t& size);

// Reads one line: skipped (ok, nothing appended) when blank, not JSON or
// not an object; otherwise the entry is appended unless the filter drops
// it; the reader's error rejects the line (and so the file). `line` must be
// followed by json::Parser::padding() readable bytes.
Result<bool, event::ReadError> parse_transcript_line(json::Parser& parser, std::string_view line,
                                                     std::vector<event::TranscriptEntry>& entries,
                                                     const FilterSpec* filter);

// All the work of one file: permit, read, parse, send, permit back.
void parse_files_worker(const PathItem& item, StreamShared& shared);

}  // namespace quillon::parse
