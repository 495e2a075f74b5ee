#include "parse/file_parse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "event/entry_reader.h"
#include "support/exit_gate.h"
#include "support/platform.h"

namespace quillon::parse {

namespace {

// A pool thread's parser keeps its buffers up to this size between files.
constexpr std::size_t kParserRetainedLimit = std::size_t{1} << 20;

// Files from this size on get pages of their own. Below it the heap serves
// them: mapping and unmapping pages for every file costs page faults and,
// in a process with many threads, a round of interrupts to every CPU that
// runs one of them, which the common files of tens of kilobytes to a few
// megabytes should not pay.
constexpr std::size_t kOwnPagesFrom = std::size_t{4} << 20;

}  // namespace

void FileBytes::reserve(std::size_t capacity) {
  const std::size_t padding = json::Parser::padding();
  if (capacity > SIZE_MAX - padding - 4096) throw std::bad_alloc();
  const std::size_t total = capacity + padding;
  char* fresh = nullptr;
  std::size_t mapped = 0;
  if (total >= kOwnPagesFrom) {
    mapped = (total + 4095) & ~std::size_t{4095};
    void* p = platform::map_pages(mapped);
    if (p == nullptr) throw std::bad_alloc();
    fresh = static_cast<char*>(p);
  } else {
    fresh = new char[total];  // not zeroed: read() fills it
  }
  if (size_ > 0) std::memcpy(fresh, data_, size_);
  std::size_t used = size_;
  release();
  data_ = fresh;
  size_ = used;
  capacity_ = capacity;
  mapped_ = mapped;
}

void FileBytes::seal() { std::memset(data_ + size_, 0, json::Parser::padding()); }

void FileBytes::release() {
  if (data_ != nullptr) {
    if (mapped_ != 0) {
      platform::unmap_pages(data_, mapped_);
    } else {
      delete[] data_;
    }
  }
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
}

Result<std::unique_ptr<FileBytes>, int> read_file_bytes(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Err{EINVAL};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err{errno};
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return Err{errno};
  if (S_ISDIR(st.st_mode)) return Err{EISDIR};
  auto bytes = std::make_unique<FileBytes>();
  // One byte more than the size, so that the end of the file is seen
  // without a second buffer when the file did not grow.
  bytes->reserve(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
  while (true) {
    if (bytes->room() == 0) bytes->reserve(bytes->size() * 2);  // the file grew while being read
    ssize_t got = ::read(fd, bytes->tail(), bytes->room());
    if (got < 0) {
      if (errno == EINTR) continue;
      return Err{errno};
    }
    if (got == 0) break;
    bytes->grow_by(static_cast<std::size_t>(got));
  }
  bytes->seal();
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
                                                     event::EntryList& entries, const FilterSpec* filter) {
  if (is_blank(line)) return false;
  auto parsed = parser.parse_in_place(line);
  if (!parsed.ok() || !parsed->view().is_object()) return false;
  QUILLON_ASSIGN(event::TranscriptEntry entry, event::parse_entry(std::move(parsed).value()));
  if (filter != nullptr && !filter_keeps(*filter, entry)) return false;
  entries.push_back(std::move(entry));
  return true;
}

Result<bool, event::ReadError> parse_transcript_lines(json::Parser& parser, const FileBytes& bytes,
                                                      event::EntryList& entries, const FilterSpec* filter) {
  return parse_transcript_lines(parser, std::string_view(bytes.data(), bytes.size()), entries, filter);
}

Result<bool, event::ReadError> parse_transcript_lines(json::Parser& parser, std::string_view lines,
                                                      event::EntryList& entries, const FilterSpec* filter) {
  const char* data = lines.data();
  const std::size_t size = lines.size();
  entries.reserve(entries.size() + size / 1400 + 1);
  std::size_t start = 0;
  while (start < size) {
    if (exit_gate::closing()) return false;
    const void* nl = std::memchr(data + start, '\n', size - start);
    std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : size;
    QUILLON_TRY(parse_transcript_line(parser, std::string_view(data + start, end - start), entries, filter));
    start = end + 1;
  }
  return true;
}

namespace {

// The batch of one file, or nothing when it cannot be read or an entry is
// rejected.
std::optional<ParseBatch> parse_file(const PathItem& item, const FilterSpec* filter) {
  std::unique_ptr<FileBytes> bytes;
  try {
    auto read = read_file_bytes(item.path);
    if (!read.ok()) return std::nullopt;
    bytes = std::move(read).value();
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // a file too large for memory is skipped like an unreadable one
  }

  // Parsing uses the JSON library's static objects, which exit() destroys;
  // a file whose parse the exit cuts short yields nothing.
  exit_gate::Pass pass;
  if (!pass) return std::nullopt;
  thread_local json::Parser parser;
  ParseBatch batch;
  auto read = parse_transcript_lines(parser, *bytes, batch.events, filter);
  // Every pool thread keeps its parser; one that grew for a long line would
  // hold that much for the rest of the process, times the pool size.
  if (parser.retained_bytes() > kParserRetainedLimit) parser.release_memory();
  if (!read.ok() || !*read) return std::nullopt;
  batch.path = item.path;
  batch.value = item.value;
  batch.file_bytes = bytes->size();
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
