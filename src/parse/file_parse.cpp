#include "parse/file_parse.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "event/entry_reader.h"
#include "support/exit_gate.h"

namespace quillon::parse {

namespace {

// Files from this size on get pages of their own.
constexpr std::size_t kOwnPagesFrom = std::size_t{1} << 20;

}  // namespace

void FileBytes::reserve(std::size_t capacity) {
  const std::size_t padding = json::Parser::padding();
  if (capacity > SIZE_MAX - padding - 4096) throw std::bad_alloc();
  const std::size_t total = capacity + padding;
  char* fresh = nullptr;
  std::size_t mapped = 0;
  if (total >= kOwnPagesFrom) {
    mapped = (total + 4095) & ~std::size_t{4095};
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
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
      ::munmap(data_, mapped_);
    } else {
      delete[] data_;
    }
  }
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
}

std::unique_ptr<FileBytes> read_file_bytes(const std::string& path) {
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
  auto bytes = std::make_unique<FileBytes>();
  // One byte more than the size, so that the end of the file is seen
  // without a second buffer when the file did not grow.
  bytes->reserve(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
  while (true) {
    if (bytes->room() == 0) bytes->reserve(bytes->size() * 2);  // the file grew while being read
    ssize_t got = ::read(fd, bytes->tail(), bytes->room());
    if (got < 0) {
      if (errno == EINTR) continue;
      return nullptr;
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
  std::unique_ptr<FileBytes> bytes;
  try {
    bytes = read_file_bytes(item.path);
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // a file too large for memory is skipped like an unreadable one
  }
  if (!bytes) return std::nullopt;
  const std::size_t size = bytes->size();

  // Parsing uses the JSON library's static objects, which exit() destroys;
  // a file whose parse the exit cuts short yields nothing.
  exit_gate::Pass pass;
  if (!pass) return std::nullopt;
  thread_local json::Parser parser;
  ParseBatch batch;
  batch.events.reserve(size / 1400 + 1);
  const char* data = bytes->data();
  std::size_t start = 0;
  while (start < size) {
    const void* nl = std::memchr(data + start, '\n', size - start);
    std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : size;
    auto line = parse_transcript_line(parser, std::string_view(data + start, end - start), batch.events, filter);
    if (!line.ok() || exit_gate::closing()) return std::nullopt;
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
