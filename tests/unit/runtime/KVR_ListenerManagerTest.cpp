#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "kavrone/runtime/KVR_ApiObject.h"
#include "kavrone/runtime/KVR_ListenerManager.h"
#include "support/LogCapture.h"

namespace {

class Ping : public KVR_Listener {
 public:
  virtual void onPing(int value) = 0;
};

class Manager : public KVR_ListenerManager<Ping> {};

// Records its calls and runs an optional action inside them.
class Recorder : public Ping {
 public:
  explicit Recorder(std::vector<int>* log, int id) : m_log(log), m_id(id) {}
  void onPing(int value) override {
    m_log->push_back(m_id * 100 + value);
    if (action) action();
  }
  std::function<void()> action;

 private:
  std::vector<int>* m_log;
  int m_id;
};

TEST(KVR_ListenerManagerTest, CallsInOrderAndRemovesEveryOccurrence) {
  Manager manager;
  std::vector<int> log;
  Recorder a(&log, 1), b(&log, 2);
  manager.emit(&Ping::onPing, 0);  // empty: nothing happens
  manager.addListener(&a);
  manager.addListener(nullptr);  // ignored, not called
  manager.addListener(&b);
  manager.addListener(&a);
  manager.emit(&Ping::onPing, 7);
  EXPECT_EQ(log, std::vector<int>({107, 207, 107}));
  manager.removeListener(&a);
  log.clear();
  manager.emit(&Ping::onPing, 8);
  EXPECT_EQ(log, std::vector<int>({208}));
}

TEST(KVR_ListenerManagerTest, ListenerMayRemoveItselfDuringItsCall) {
  Manager manager;
  std::vector<int> log;
  Recorder a(&log, 1), b(&log, 2), c(&log, 3);
  b.action = [&] { manager.removeListener(&b); };
  manager.addListener(&a);
  manager.addListener(&b);
  manager.addListener(&c);
  manager.emit(&Ping::onPing, 1);
  manager.emit(&Ping::onPing, 2);
  EXPECT_EQ(log, std::vector<int>({101, 201, 301, 102, 302}));
}

TEST(KVR_ListenerManagerTest, CallbackChangingANonZeroErrorIsRestored) {
  LogCapture capture;
  Manager manager;
  std::vector<int> log;
  Recorder a(&log, 1);
  a.action = [] { KVR_SET_ERROR(24, ""); };
  manager.addListener(&a);

  KVR_SET_ERROR(17, "");
  manager.emit(&Ping::onPing, 0);
  EXPECT_EQ(KVR_Object::getLastError(), 17);
  EXPECT_EQ(capture.warnings.str(),
            "[KVR_ListenerManager] Last error was modified by callback, restore the previous one\n");

  KVR_SET_ERROR(0, "");
  manager.emit(&Ping::onPing, 0);
  EXPECT_EQ(KVR_Object::getLastError(), 24);  // a zero error is not restored
}

TEST(KVR_ListenerManagerTest, RemovalFromAnotherThreadWaitsForTheRunningCall) {
  Manager manager;
  std::vector<int> log;
  std::atomic<bool> inCall{false}, release{false}, callFinished{false};
  Recorder slow(&log, 1);
  slow.action = [&] {
    inCall = true;
    while (!release) KVR_Thread::msleep(1, false);
    callFinished = true;
  };
  manager.addListener(&slow);
  std::thread emitter([&] { manager.emit(&Ping::onPing, 1); });
  while (!inCall) KVR_Thread::msleep(1, false);
  EXPECT_TRUE(manager.isListenerInCall(&slow));
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    manager.removeListener(&slow);
    removed = true;
    // Once removal returns, the call is over and the listener may be freed.
    EXPECT_TRUE(callFinished.load());
  });
  KVR_Thread::msleep(30, false);
  EXPECT_FALSE(removed.load());
  release = true;
  remover.join();
  emitter.join();
  log.clear();
  manager.emit(&Ping::onPing, 2);
  EXPECT_TRUE(log.empty());
}

TEST(KVR_ListenerManagerTest, ConcurrentEmittersWithSelfRemovalEraseOnlyTheirOwnListener) {
  Manager manager;
  std::atomic<int> calls[4] = {};
  struct Counter : Ping {
    std::atomic<int>* count;
    Manager* owner;
    bool removeSelf;
    void onPing(int) override {
      ++*count;
      if (removeSelf) owner->removeListener(this);
    }
  };
  Counter listeners[4];
  for (int i = 0; i < 4; ++i) {
    listeners[i].count = &calls[i];
    listeners[i].owner = &manager;
    listeners[i].removeSelf = (i == 1);
    manager.addListener(&listeners[i]);
  }
  std::vector<std::thread> emitters;
  for (int t = 0; t < 4; ++t) {
    emitters.emplace_back([&] {
      for (int i = 0; i < 50; ++i) manager.emit(&Ping::onPing, i);
    });
  }
  for (auto& t : emitters) t.join();
  EXPECT_EQ(calls[0].load(), 200);
  EXPECT_EQ(calls[2].load(), 200);
  EXPECT_EQ(calls[3].load(), 200);
  EXPECT_GE(calls[1].load(), 1);
  EXPECT_LE(calls[1].load(), 4);  // at most one call per emitter already walking
  EXPECT_TRUE(manager.waitEndOfEmits(100));
}

TEST(KVR_ListenerManagerTest, TwoCallbacksRemovingTheirListenerTogetherBothReturn) {
  Manager manager;
  std::atomic<int> inside{0};
  struct Leaver : Ping {
    Manager* owner;
    std::atomic<int>* inside;
    void onPing(int) override {
      ++*inside;
      // Both emitters are inside this callback before either removes it.
      for (int i = 0; i < 5000 && inside->load() < 2; ++i) KVR_Thread::msleep(1, false);
      owner->removeListener(this);
    }
  } leaver;
  leaver.owner = &manager;
  leaver.inside = &inside;
  manager.addListener(&leaver);
  std::thread first([&] { manager.emit(&Ping::onPing, 1); });
  std::thread second([&] { manager.emit(&Ping::onPing, 2); });
  first.join();
  second.join();
  EXPECT_EQ(inside.load(), 2);
  EXPECT_TRUE(manager.isEmpty());
  manager.emit(&Ping::onPing, 3);
  EXPECT_EQ(inside.load(), 2);
}

// Bounds the waits that must end: a passing run never comes near it. Real
// time, as no library wait is measured with it.
constexpr std::chrono::seconds kBound{60};

bool doneWithinBound(std::future<void>& done) {
  return done.wait_for(kBound) == std::future_status::ready;
}

// Emissions take the list lock shared and adding or removing takes it
// exclusive: three threads that keep emitting must not keep a writer out.
TEST(KVR_ListenerManagerTest, AddAndRemoveGetInWhileThreeThreadsKeepEmitting) {
  Manager manager;
  std::atomic<int> inCall{0};
  std::atomic<int> calls[3] = {};
  struct Busy : Ping {
    std::atomic<int>* inCall;
    std::atomic<int>* calls;
    void onPing(int emitter) override {
      ++calls[emitter];
      // Stays until another emitter is in a call too, most of the time, so
      // the emissions overlap and the list lock is seldom free.
      ++*inCall;
      for (int spins = 0; spins < 1000 && inCall->load() < 2; ++spins) std::this_thread::yield();
      --*inCall;
    }
  } busy;
  busy.inCall = &inCall;
  busy.calls = calls;
  manager.addListener(&busy);
  std::atomic<bool> stop{false};
  std::vector<std::thread> emitters;
  for (int t = 0; t < 3; ++t) {
    emitters.emplace_back([&, t] {
      while (!stop) manager.emit(&Ping::onPing, t);
    });
  }
  const auto limit = std::chrono::steady_clock::now() + kBound;
  auto allEmitted = [&] { return calls[0] > 0 && calls[1] > 0 && calls[2] > 0; };
  while (!allEmitted() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  EXPECT_TRUE(allEmitted());

  struct Quiet : Ping {
    void onPing(int) override {}
  } extra;
  std::promise<void> writesDone;
  std::future<void> writesDoneFuture = writesDone.get_future();
  std::thread writer([&] {
    for (int i = 0; i < 20; ++i) {
      manager.addListener(&extra);
      manager.removeListener(&extra);
    }
    writesDone.set_value();
  });
  EXPECT_TRUE(doneWithinBound(writesDoneFuture));
  stop = true;
  writer.join();
  for (auto& thread : emitters) thread.join();
  EXPECT_FALSE(manager.isListenerInCall(&extra));
}

// The nested emission takes the list lock again on the emitting thread while
// a writer waits for the outer one to end.
TEST(KVR_ListenerManagerTest, ListenerEmittingAgainWhileAnAddWaitsDoesNotDeadlock) {
  Manager manager;
  std::vector<int> log;
  Recorder added(&log, 2);
  std::promise<void> outerIn, writerCalling, emissionDone, addDone;
  std::future<void> writerCallingFuture = writerCalling.get_future();
  int nested = 0;
  struct Nesting : Ping {
    std::function<void(int)> call;
    void onPing(int value) override { call(value); }
  } nesting;
  nesting.call = [&](int value) {
    if (value != 0) {
      ++nested;
      return;
    }
    outerIn.set_value();
    writerCallingFuture.wait_for(kBound);
    // The writer queues up at some point during these emissions.
    for (int i = 0; i < 200; ++i) {
      manager.emit(&Ping::onPing, 1);
      std::this_thread::yield();
    }
  };
  manager.addListener(&nesting);
  std::future<void> outerInFuture = outerIn.get_future();
  std::future<void> emissionDoneFuture = emissionDone.get_future();
  std::thread emitter([&] {
    manager.emit(&Ping::onPing, 0);
    emissionDone.set_value();
  });
  ASSERT_TRUE(doneWithinBound(outerInFuture));
  std::future<void> addDoneFuture = addDone.get_future();
  std::thread writer([&] {
    writerCalling.set_value();
    manager.addListener(&added);
    addDone.set_value();
  });
  if (!doneWithinBound(emissionDoneFuture)) {
    // The emitter and the writer wait for each other for good.
    std::fprintf(stderr, "Nested emission blocked behind a waiting writer\n");
    std::abort();
  }
  EXPECT_TRUE(doneWithinBound(addDoneFuture));
  emitter.join();
  writer.join();
  // The add waited for the whole emission: no nested call reached it.
  EXPECT_EQ(nested, 200);
  EXPECT_TRUE(log.empty());
  manager.emit(&Ping::onPing, 5);
  EXPECT_EQ(nested, 201);
  EXPECT_EQ(log, std::vector<int>({205}));
}

class DestroyedRecorder : public DestroyedObjectListener {
 public:
  void onObjectDestroyed(KVR_ApiObject* object) override { seen.push_back(object); }
  std::vector<KVR_ApiObject*> seen;
};

TEST(KVR_ApiObjectTest, TellsEveryListenerWhenDestroyed) {
  DestroyedRecorder first, second, removed;
  auto* object = new KVR_ApiObject;
  object->addObjectDestroyedListener(&first);
  object->addObjectDestroyedListener(&second);
  object->addObjectDestroyedListener(&removed);
  object->removeObjectDestroyedListener(&removed);
  KVR_ApiObject copy(*object);  // a copy has no listeners
  delete object;
  EXPECT_EQ(first.seen, std::vector<KVR_ApiObject*>({object}));
  EXPECT_EQ(second.seen, std::vector<KVR_ApiObject*>({object}));
  EXPECT_TRUE(removed.seen.empty());
}

}  // namespace
