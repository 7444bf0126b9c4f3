// The parts of the shell that work without a window: the task runtime, managed state,
// replies, and a command handler driven through the headless application.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

#include "webshell/headless.h"

namespace {

using webshell::HeadlessApp;
using webshell::Invocation;
using webshell::Reply;

TEST(TaskRuntime, ATaskWaitsOnBlockingWorkWithoutStarvingIt) {
  webshell::TaskRuntime tasks(1, 4);
  std::promise<int> result;
  tasks.spawn([&] {
    // Four blocking jobs that only finish together: the pool must run them side by side.
    std::latch all_started(4);
    std::vector<std::future<int>> jobs;
    jobs.reserve(4);
    for (int i = 0; i < 4; ++i) {
      jobs.push_back(tasks.spawn_blocking([&all_started, i] {
        all_started.arrive_and_wait();
        return i;
      }));
    }
    int sum = 0;
    // 0 + 1 + 2 + 3 = 6.
    for (auto& job : jobs) sum += job.get();
    result.set_value(sum);
  });
  EXPECT_EQ(result.get_future().get(), 6);
}

TEST(TaskRuntime, WorkATaskPostsWhileTheRuntimeEndsStillRuns) {
  std::atomic<bool> follow_up_ran{false};
  {
    webshell::TaskRuntime tasks(2, 1);
    tasks.spawn([&] {
      // Lets the owner begin ending the runtime, so this post meets a pool joining its threads.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // By now the runtime's destructor may already be running, and the test expects this post to
      // be accepted and run anyway.
      tasks.spawn([&] { follow_up_ran = true; });
    });
  }
  // Read after the runtime is destroyed, so the follow-up must have finished during its end.
  EXPECT_TRUE(follow_up_ran);
}

TEST(TaskRuntime, WhatBlockingWorkThrowsReachesTheWaiter) {
  webshell::TaskRuntime tasks;
  // The exception is stored in the future and rethrown by get, with its message unchanged.
  auto failed = tasks.spawn_blocking([]() -> int { throw std::runtime_error("channel closed"); });
  try {
    failed.get();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "channel closed");
  }
}

struct Counter {
  int value = 0;
};

TEST(StateStore, KeepsTheFirstValueOfATypeForGood) {
  webshell::StateStore store;
  EXPECT_EQ(store.try_get<Counter>(), nullptr);
  // The first manage of a type succeeds. A second returns false and keeps the stored value, so
  // both the pointer and value 1 stay the same.
  ASSERT_TRUE(store.manage(Counter{1}));
  Counter* first = store.try_get<Counter>();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(store.manage(Counter{2}));
  EXPECT_EQ(store.try_get<Counter>(), first);
  EXPECT_EQ(first->value, 1);
  // Lookup is by exact type; nothing was stored for int.
  EXPECT_EQ(store.try_get<int>(), nullptr);

  // Looked up from many threads while another type is registered.
  std::vector<std::thread> readers;
  readers.reserve(4);
  std::atomic<int> seen{0};
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      for (int n = 0; n < 1000; ++n) seen += store.try_get<Counter>() == first ? 1 : 0;
    });
  }
  // Registers another type while four readers look up Counter. All 4 × 1000 lookups must return
  // the same pointer.
  EXPECT_TRUE(store.manage(std::string("other")));
  for (auto& t : readers) t.join();
  EXPECT_EQ(seen.load(), 4000);
}

TEST(Responder, AnswersOnceAndNeverLeavesTheRequestOpen) {
  std::vector<Reply> replies;
  // Collects the replies in the order they arrive.
  auto sink = [&replies](Reply r) { replies.push_back(std::move(r)); };
  {
    webshell::Responder responder("twice", sink);
    // Only the first answer is sent; the later reject adds no reply.
    responder.resolve({{"a", 1}});
    responder.reject("late");
  }
  {
    // A responder dropped without answering sends a "gave no reply" rejection. With a copy alive
    // it is sent once, when the last copy goes away.
    webshell::Responder responder("dropped", sink);
    // Copies share the request: the last one out answers.
    auto copy = responder;  // NOLINT(performance-unnecessary-copy-initialization): the point
  }
  // Malformed text given to resolve_json becomes a rejection that names the command. Well-formed
  // text is passed through exactly as written.
  webshell::Responder("bad_json", sink).resolve_json("{\"ok\":tru");
  webshell::Responder("exact", sink).resolve_json(R"({"ok":true,"message":"","status":""})");
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0], Reply(R"({"a":1})"));
  EXPECT_EQ(replies[1], Reply(tl::unexpected(std::string("command dropped gave no reply"))));
  EXPECT_EQ(replies[2],
            Reply(tl::unexpected(std::string("command bad_json replied with invalid JSON"))));
  EXPECT_EQ(replies[3], Reply(R"({"ok":true,"message":"","status":""})"));
}

// A handler shaped like an application's: a state lookup, a text argument, and a folder pick
// answered from the blocking pool.
bool sample_handler(webshell::AppHandle& app, Invocation& call) {
  // Returns true once it has taken the command, even when the answer comes later. False means
  // unknown, which HeadlessApp reports as "command … not found".
  if (call.command == "count") {
    auto* counter = app.state().try_get<Counter>();
    if (counter == nullptr) {
      call.responder.reject(webshell::errors::state_not_managed(call.command));
      return true;
    }
    // Increments the stored state in place, so successive calls answer 1, then 2.
    call.responder.resolve(++counter->value);
    return true;
  }
  if (call.command == "load_folder") {
    auto folder = webshell::string_arg(call, "folder");
    if (!folder) {
      call.responder.reject(folder.error());
      return true;
    }
    call.responder.resolve(*folder);
    return true;
  }
  if (call.command == "pick") {
    // The responder is copied into the task, which keeps the request open until the task answers.
    // app is captured by reference, so it must outlive the task.
    app.tasks().spawn([&app, responder = call.responder] {
      // Shared so the picker callback can be copied and still fulfil the one promise.
      auto channel = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
      auto answer = channel->get_future();
      app.pick_folder("Choose a folder", [channel](auto chosen) { channel->set_value(chosen); });
      // The wait on the picker's answer runs as blocking work, so this task waits on a future
      // instead of sitting on the answer itself.
      auto waited = app.tasks().spawn_blocking(
          [answer = std::move(answer)]() mutable { return answer.get(); });
      const auto chosen = waited.get();
      // The event is emitted before the reply, with an empty payload when nothing was chosen.
      app.emit("picked", chosen ? chosen->string() : "");
      responder.resolve(chosen ? chosen->string() : "Cancelled");
    });
    return true;
  }
  return false;
}

TEST(HeadlessApp, DrivesAHandlerByNameAndArguments) {
  HeadlessApp app;
  using E = tl::unexpected<std::string>;
  // Replies hold JSON text, so a number resolves to "1" and a string to "\"/music\"".
  EXPECT_EQ(app.call(sample_handler, "count"), Reply(E("state not managed for command count")));
  ASSERT_TRUE(app.state().manage(Counter{}));
  EXPECT_EQ(app.call(sample_handler, "count"), Reply("1"));
  EXPECT_EQ(app.call(sample_handler, "count"), Reply("2"));
  // Command names are case-sensitive.
  EXPECT_EQ(app.call(sample_handler, "Count"), Reply(E("command Count not found")));
  EXPECT_EQ(app.call(sample_handler, "load_folder", {{"folder", "/music"}}), Reply("\"/music\""));
  EXPECT_EQ(app.call(sample_handler, "load_folder"),
            Reply(E("command load_folder missing required key folder")));
  EXPECT_EQ(app.call(sample_handler, "load_folder", {{"folder", 3}}),
            Reply(E("invalid args `folder` for command `load_folder`: expected a string")));
}

TEST(HeadlessApp, AnAsynchronousCommandAnswersAfterTheFolderPicker) {
  HeadlessApp app;
  // Before set_folder_answer, the picker chooses nothing and the handler answers "Cancelled".
  EXPECT_EQ(app.call(sample_handler, "pick"), Reply("\"Cancelled\""));
  app.set_folder_answer(std::filesystem::path("/music/show"));
  EXPECT_EQ(app.call(sample_handler, "pick"), Reply("\"/music/show\""));
  // Each pick records its title, one per call.
  EXPECT_EQ(app.folder_titles(), (std::vector<std::string>{"Choose a folder", "Choose a folder"}));
  const auto events = app.events();
  // One "picked" event per call; the first has an empty payload.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].event, "picked");
  EXPECT_EQ(events[1].payload, "/music/show");
}

}  // namespace
