// Bounded channels: capacity and back-pressure, disconnection from either
// side, and values handed to exactly one of several receivers.
#include "support/channel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <fstream>
#include <thread>
#include <tuple>
#include <vector>

namespace quillon {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndEndsAfterTheLastSender) {
  // Capacity 3 leaves room for both values, so neither send blocks.
  auto [tx, rx] = make_channel<int>(3);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  {
    // Dropping the only sender disconnects the sending side while two values are still queued.
    Sender<int> gone = std::move(tx);
  }
  EXPECT_EQ(rx.recv(), 1);
  // Values queued before the disconnect still arrive, in order, through either call.
  EXPECT_EQ(rx.try_recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.recv(), std::nullopt);  // ended for good
}

TEST(Channel, ZeroCapacityHoldsOneValue) {
  // Capacity 0 still holds one value, so this first send returns without a receiver waiting.
  auto [tx, rx] = make_channel<int>(0);
  ASSERT_TRUE(tx.send(7));
  std::atomic<bool> second_sent{false};
  std::thread t([&, &tx = tx] {
    tx.send(8);
    second_sent = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(second_sent.load()) << "a full channel must make the sender wait";
  EXPECT_EQ(rx.recv(), 7);
  t.join();
  EXPECT_TRUE(second_sent.load());
  EXPECT_EQ(rx.try_recv(), 8);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneAndReleasesQueuedValues) {
  auto value = std::make_shared<int>(1);
  std::weak_ptr<int> watch = value;
  auto [tx, rx] = make_channel<std::shared_ptr<int>>(2);
  ASSERT_TRUE(tx.send(std::move(value)));
  {
    // Dropping the only receiver must free the queued pointer and make later sends fail.
    Receiver<std::shared_ptr<int>> gone = std::move(rx);
  }
  EXPECT_TRUE(watch.expired()) << "queued values go with the last receiver";
  EXPECT_FALSE(tx.send(std::make_shared<int>(2)));
}

TEST(Channel, ABlockedSenderWakesWhenTheReceiverGoes) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<int> result{-1};
  // The one slot is full, so this send waits; it yields 1 or 0 when it returns.
  std::thread t([&, &tx = tx] { result = tx.send(2) ? 1 : 0; });
  std::this_thread::sleep_for(20ms);
  {
    Receiver<int> gone = std::move(rx);
  }
  t.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(Channel, EachValueReachesExactlyOneOfSeveralReceivers) {
  auto [tx, rx] = make_channel<int>(4);
  constexpr int kValues = 2000;
  std::vector<std::vector<int>> got(4);
  std::vector<std::thread> receivers;
  for (int r = 0; r < 4; ++r) {
    // Each thread owns a receiver copy, so four receivers compete; recv gives nullopt once every
    // sender is gone.
    receivers.emplace_back([&, r, rx2 = Receiver<int>(rx)]() mutable {
      while (auto v = rx2.recv()) got[r].push_back(*v);
    });
  }
  {
    Receiver<int> drop = std::move(rx);
    std::vector<std::thread> senders;
    for (int s = 0; s < 2; ++s) {
      senders.emplace_back([&, s, tx2 = Sender<int>(tx)]() mutable {
        for (int i = s; i < kValues; i += 2) ASSERT_TRUE(tx2.send(i));
      });
    }
    for (auto& t : senders) t.join();
    // Dropping the last sender ends the channel, so each receiver loop exits.
    Sender<int> last = std::move(tx);
  }
  for (auto& t : receivers) t.join();
  std::multiset<int> all;
  for (auto& part : got) all.insert(part.begin(), part.end());
  // The multiset catches lost values through the size and duplicates through the counts.
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kValues));
  for (int i = 0; i < kValues; ++i) EXPECT_EQ(all.count(i), 1u);
}

TEST(Channel, EmptyValuesAreCountedAndCanBeSentInBulk) {
  // Empty tuples carry no data, so send_many(k) sends k of them at once.
  auto [tx, rx] = make_channel<std::tuple<>>(3);
  EXPECT_TRUE(tx.send_many(2));
  // The failed call queues nothing: send_many(1) then fits and exactly 3 values come out.
  EXPECT_FALSE(tx.send_many(2)) << "no room for both";
  EXPECT_TRUE(tx.send_many(1));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rx.try_recv().has_value());
  EXPECT_FALSE(rx.try_recv().has_value());
}

// Resident memory of this process, in bytes.
std::size_t resident_bytes() {
  // statm gives sizes in pages, the second field being resident pages.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(Channel, LargeCapacitiesCostOnlyTheSlotsInUse) {
  const std::size_t before = resident_bytes();
  // 2^26 slots of 64 bytes: 4 GiB if they were all touched.
  auto [tx, rx] = make_channel<std::array<char, 64>>(std::size_t{1} << 26);
  ASSERT_TRUE(tx.send(std::array<char, 64>{'x'}));
  // 256 MiB of slack is far below the 4 GiB of fully touched slots.
  EXPECT_LT(resident_bytes(), before + (std::size_t{256} << 20));
  EXPECT_EQ(rx.recv().value()[0], 'x');
}

TEST(Channel, SlotsThatCannotBeHadAreAnErrorNotACrash) {
  using Big = std::array<char, 64>;
  // SIZE_MAX / 2 slots of 64 bytes overflow a size_t byte count, so building the channel is
  // expected to throw.
  EXPECT_ANY_THROW(make_channel<Big>(SIZE_MAX / 2));
}

}  // namespace
}  // namespace quillon
