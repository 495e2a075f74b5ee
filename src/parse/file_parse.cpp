#include "parse/file_parse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "event/entry_reader.h"

namespace quillon::parse {

std::unique_ptr<std::vector<char>> read_file_bytes(const std::string& path, std::size_t& size) {
  // A path holding a NUL byte names no file.
  if (path.find('\0') != std::string::npos) return nullptr;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  const std::size_t padding = json::Parser::padding();
  std::size_t capacity = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  auto bytes = std::make_unique<std::vector<char>>(capacity + padding);
  std::size_t used = 0;
  while (true) {
    if (used == capacity) {
      // The file grew, or its size was not known: make room for more.
      capacity = capacity < 65536 ? 65536 : capacity * 2;
      bytes->resize(capacity + padding);
    }
    ssize_t got = ::read(fd, bytes->data() + used, capacity - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  std::memset(bytes->data() + used, 0, padding);
  size = used;
  return bytes;
}

namespace {

bool is_blank(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

}  // namespace

Result<bool, event::ReadError> parse_transcript_line(json::Parser& parser, std::string_view line,
                                                     std::vector<event::TranscriptEntry>& entries,
                                                     const FilterSpec* filter) {
  if (is_blank(line)) return false;
  auto parsed = parser.parse_in_place(line);
  if (!parsed.ok() || !parsed->view().is_object()) return false;
  QUILLON_ASSIGN(event::TranscriptEntry entry, event::parse_entry(std::move(parsed).value()));
  if (filter != nullptr && !filter_keeps(*filter, entry)) return false;
  entries.push_back(std::move(entry));
  return true;
}

namespace {

// The batch of one file, or nothing when it cannot be read or an entry is
// rejected.
std::optional<ParseBatch> parse_file(const PathItem& item, const FilterSpec* filter) {
  std::size_t size = 0;
  std::unique_ptr<std::vector<char>> bytes;
  try {
    bytes = read_file_bytes(item.path, size);
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // a file too large for memory is skipped like an unreadable one
  }
  if (!bytes) return std::nullopt;

  thread_local json::Parser parser;
  ParseBatch batch;
  batch.events.reserve(size / 1400 + 1);
  const char* data = bytes->data();
  std::size_t start = 0;
  while (start < size) {
    const void* nl = std::memchr(data + start, '\n', size - start);
    std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : size;
    auto line = parse_transcript_line(parser, std::string_view(data + start, end - start), batch.events, filter);
    if (!line.ok()) return std::nullopt;
    start = end + 1;
  }
  batch.path = item.path;
  batch.value = item.value;
  return batch;
}

}  // namespace

void parse_files_worker(const PathItem& item, StreamShared& shared) {
  // Only the permit channel's own end can be gone, and it lives in `shared`.
  if (!shared.permits.recv()) return;
  // The permit goes back on every path out, so that a failure in one file
  // never starves the stream's other files.
  struct PermitReturn {
    Sender<Permit>& to;
    ~PermitReturn() { to.send(Permit{}); }
  } permit_return{shared.permits_back};
  std::optional<ParseBatch> batch;
  try {
    batch = parse_file(item, shared.filter.get());
  } catch (const std::bad_alloc&) {
    batch.reset();
  }
  if (batch) shared.results.send(std::move(*batch));  // fails quietly once the stream is dropped
}

}  // namespace quillon::parse
