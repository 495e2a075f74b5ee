// Bounded multi-producer multi-consumer channels.
//
//   auto [tx, rx] = make_channel<int>(4);   // four slots, reserved now
//   tx.send(1);                             // blocks while full
//   std::optional<int> v = rx.recv();       // blocks while empty
//
// A channel has Sender and Receiver handles; copies of a handle count as
// further senders or receivers. When the last Receiver goes away, sends
// fail at once (returning false) and the value is dropped; when the last
// Sender goes away, receivers get what is still queued and then nothing.
// Every operation is thread-safe; the handles may be moved between and
// used from any threads. The slots for `capacity` values are allocated when
// the channel is made (std::bad_alloc or std::length_error when they cannot
// be), so sends never allocate.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quillon {

namespace channel_detail {

template <class T>
struct State {
  explicit State(std::size_t capacity) : slots(capacity) {}
  std::mutex mutex;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::vector<std::optional<T>> slots;  // ring buffer
  std::size_t head = 0;                 // next slot to read
  std::size_t count = 0;
  std::size_t senders = 1;
  std::size_t receivers = 1;
};

}  // namespace channel_detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(const Sender&) = delete;
  Sender& operator=(Sender&&) = delete;
  ~Sender() { disconnect(); }

  // Blocks while the channel is full. Returns false (dropping the value)
  // when no receiver is left.
  bool send(T value) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    s.not_full.wait(lock, [&] { return s.count < s.slots.size() || s.receivers == 0; });
    if (s.receivers == 0) {
      lock.unlock();
      return false;  // `value` is released here, outside the lock
    }
    s.slots[(s.head + s.count) % s.slots.size()].emplace(std::move(value));
    ++s.count;
    lock.unlock();
    s.not_empty.notify_one();
    return true;
  }

 private:
  void disconnect() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->not_empty.notify_all();
    state_.reset();
  }
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
  }
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(const Receiver&) = delete;
  Receiver& operator=(Receiver&&) = delete;
  ~Receiver() { disconnect(); }

  // Blocks until a value is there; nothing once the channel is empty and
  // every sender is gone.
  std::optional<T> recv() {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    s.not_empty.wait(lock, [&] { return s.count > 0 || s.senders == 0; });
    return take(lock);
  }

  // A value when one is queued; nothing otherwise (empty or ended).
  std::optional<T> try_recv() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    auto& s = *state_;
    if (s.count == 0) return std::nullopt;
    std::optional<T> out = std::move(s.slots[s.head]);
    s.slots[s.head].reset();
    s.head = (s.head + 1) % s.slots.size();
    --s.count;
    lock.unlock();
    s.not_full.notify_one();
    return out;
  }

  void disconnect() {
    if (!state_) return;
    std::vector<std::optional<T>> dropped;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->receivers == 0;
      // Queued values go with the last receiver, released outside the lock.
      if (last) {
        dropped.swap(state_->slots);
        state_->count = 0;
      }
    }
    if (last) state_->not_full.notify_all();
    state_.reset();
  }
  std::shared_ptr<channel_detail::State<T>> state_;
};

// A channel with room for max(capacity, 1) values.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<channel_detail::State<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quillon
