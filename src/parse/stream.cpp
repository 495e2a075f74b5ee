#include "parse/stream.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "parse/parse_pool.h"

namespace quillon::parse {

namespace {

// Everything the producer owns; dropping it ends the stream.
struct ParseJob {
  StreamShared shared;
  std::vector<PathItem> paths;
};

void run_parse_producer(std::unique_ptr<ParseJob> job) noexcept {
  try {
    ParsePool& pool = lazy_force_parse_pool();
    pool.for_each(job->paths.size(), [&](std::size_t i) { parse_files_worker(job->paths[i], job->shared); });
  } catch (const std::exception& e) {
    // Nobody waits for this thread: report the failure the way an
    // unhandled one would be, then end the stream after what was sent.
    std::fprintf(stderr, "quillon: parse producer failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "quillon: parse producer failed\n");
  }
  job.reset();
}

}  // namespace

Receiver<ParseBatch> start_stream(std::vector<PathItem> paths, std::uint64_t prefetch,
                                  std::shared_ptr<const FilterSpec> filter) {
  const std::uint64_t k = prefetch == 0 ? 1 : prefetch;
  if (k > SIZE_MAX) throw std::length_error("capacity overflow");
  auto [results_tx, results_rx] = make_channel<ParseBatch>(static_cast<std::size_t>(k));
  auto [permits_tx, permits_rx] = make_channel<Permit>(static_cast<std::size_t>(k));
  // Seed the permits: the channel is empty, has room for k and its
  // receiver is alive, so this neither waits nor fails.
  if (!permits_tx.send_many(static_cast<std::size_t>(k))) throw std::logic_error("seed permits");
  auto job = std::unique_ptr<ParseJob>(new ParseJob{
      StreamShared{std::move(results_tx), std::move(permits_tx), std::move(permits_rx), std::move(filter)},
      std::move(paths)});
  try {
    std::thread(run_parse_producer, std::move(job)).detach();
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("failed to spawn thread: ") + e.what());
  }
  return std::move(results_rx);
}

}  // namespace quillon::parse
