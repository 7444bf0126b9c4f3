/*
 * Checks the channel that `make_channel` pairs into a sender and receiver: values arrive in send
 * order across threads, values queued before the sender closes can still be received, and a closed
 * or dropped end makes the other end fail with a fixed error text.
 */
#include "cuelark/core/audio/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace cuelark {
namespace {

TEST(ChannelTest, DeliversInOrderAcrossThreads) {
  auto [tx, rx] = make_channel<int>();
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(i));
  });  // the sender closes when the thread's copy goes
  for (int i = 0; i < 1000; ++i) {
    auto got = rx.recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, i);
  }
  producer.join();
  // The producer's moved-in sender is destroyed when its thread ends, so after the join nothing
  // can send and `recv` reports the closed channel.
  EXPECT_EQ(rx.recv().error(), "receiving on a closed channel");
}

TEST(ChannelTest, ReceiverGetsWhatWasQueuedBeforeTheSenderClosed) {
  auto [tx, rx] = make_channel<std::string>();
  ASSERT_TRUE(tx.send("a"));
  ASSERT_TRUE(tx.send("b"));
  tx.close();
  EXPECT_EQ(*rx.recv(), "a");
  EXPECT_EQ(*rx.recv(), "b");
  EXPECT_EQ(rx.recv().error(), "receiving on a closed channel");
}

TEST(ChannelTest, SendingFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  ASSERT_TRUE(tx.send(1));
  { auto gone = std::move(rx); }
  // Destroying the receiver closes the channel for the sender, even with an unread value still
  // queued.
  EXPECT_EQ(tx.send(2).error(), "sending on a closed channel");
}

TEST(ChannelTest, ABlockedReceiverWakesWhenTheSenderCloses) {
  auto [tx, rx] = make_channel<int>();
  std::string error;
  // Nothing is ever sent, so the receiver blocks in `recv`; if `close` did not wake it, the join
  // below would never return.
  std::thread receiver([&, rx = std::move(rx)]() mutable { error = rx.recv().error(); });
  tx.close();
  receiver.join();
  EXPECT_EQ(error, "receiving on a closed channel");
}

}  // namespace
}  // namespace cuelark
