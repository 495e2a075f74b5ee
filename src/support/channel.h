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
// the channel is made (std::bad_alloc when they cannot be had,
// std::length_error when no array can hold that many), so sends never
// allocate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon {

namespace channel_detail {

// The ring of queued values. Its storage is allocated whole up front, but
// slots are constructed only when a value is sent, so pages that are never
// used are never touched. A channel of empty values (permits) keeps only a
// count.
template <class T>
struct State {
  static constexpr bool kCountOnly = std::is_empty_v<T>;

  explicit State(std::size_t capacity_) : capacity(capacity_) {
    if constexpr (!kCountOnly) {
      std::allocator<T> alloc;
      // A count that no array of T can have is a broken invariant rather
      // than a shortage of memory.
      if (capacity > std::allocator_traits<std::allocator<T>>::max_size(alloc))
        throw std::length_error("capacity overflow");
      slots = alloc.allocate(capacity);
    }
  }
  ~State() {
    if constexpr (!kCountOnly) {
      for (std::size_t i = 0; i < count; ++i) std::destroy_at(slots + (head + i) % capacity);
      std::allocator<T>().deallocate(slots, capacity);
    }
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // With the mutex held.
  void push(T&& value) {
    if constexpr (!kCountOnly) std::construct_at(slots + (head + count) % capacity, std::move(value));
    ++count;
  }
  T pop() {
    if constexpr (kCountOnly) {
      --count;
      return T{};
    } else {
      T* slot = slots + head;
      T out = std::move(*slot);
      std::destroy_at(slot);
      head = (head + 1) % capacity;
      --count;
      return out;
    }
  }

  std::mutex mutex;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  const std::size_t capacity;
  T* slots = nullptr;
  std::size_t head = 0;  // next slot to read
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

  // For a channel of empty values: puts `n` of them in at once, without
  // waiting. False (nothing put in) when there is no room for all of them
  // or no receiver is left.
  bool send_many(std::size_t n)
    requires channel_detail::State<T>::kCountOnly
  {
    auto& s = *state_;
    {
      std::lock_guard lock(s.mutex);
      if (s.receivers == 0 || n > s.capacity - s.count) return false;
      s.count += n;
    }
    s.not_empty.notify_all();
    return true;
  }

  // Blocks while the channel is full. Returns false (dropping the value)
  // when no receiver is left.
  bool send(T value) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    s.not_full.wait(lock, [&] { return s.count < s.capacity || s.receivers == 0; });
    if (s.receivers == 0) {
      lock.unlock();
      return false;  // `value` is released here, outside the lock
    }
    s.push(std::move(value));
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

  // Like recv, but waits at most `timeout`: nothing with `*timed_out` set
  // when the time ran out with the channel still empty and open.
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout, bool* timed_out) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    *timed_out = !s.not_empty.wait_for(lock, timeout, [&] { return s.count > 0 || s.senders == 0; });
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
    std::optional<T> out(s.pop());
    lock.unlock();
    s.not_full.notify_one();
    return out;
  }

  void disconnect() {
    if (!state_) return;
    std::vector<T> dropped;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->receivers == 0;
      // Queued values go with the last receiver, released outside the lock.
      if (last) {
        dropped.reserve(state_->count);
        while (state_->count > 0) dropped.push_back(state_->pop());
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
