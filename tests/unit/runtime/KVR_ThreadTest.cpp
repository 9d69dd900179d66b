#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>

#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "support/LogCapture.h"

namespace {

// A thread whose run is given by the test.
class LambdaThread : public KVR_Thread {
 public:
  explicit LambdaThread(std::function<void(LambdaThread&)> body, std::string name = "LambdaThread")
      : KVR_Object("LambdaThread"), KVR_Thread(std::move(name)), m_body(std::move(body)) {}
  ~LambdaThread() override {
    terminate();
    interrupSleep();
    waitFor(false);
  }
  std::atomic<int> terminated{0};

 protected:
  void* run() override {
    m_body(*this);
    return nullptr;
  }
  void onTerminate(void*) override { ++terminated; }

 private:
  std::function<void(LambdaThread&)> m_body;
};

TEST(KVR_ThreadTest, RunsRegistersAndNamesItself) {
  std::atomic<uint32_t> seenId{0};
  std::atomic<bool> registered{false};
  char osName[32] = {};
  LambdaThread thread(
      [&](LambdaThread& self) {
        seenId = KVR_Thread::callingThreadID();
        registered = KVR_Thread::getKVRThread(KVR_Thread::callingThreadID()) == &self;
        pthread_getname_np(pthread_self(), osName, sizeof osName);
      },
      "EnumerateThread_ZelUsb");
  ASSERT_TRUE(thread.start());
  EXPECT_NE(thread.getID(), 0u);
  ASSERT_TRUE(thread.waitFor(5000, true));
  EXPECT_EQ(seenId.load(), thread.getID());
  EXPECT_TRUE(registered.load());
  EXPECT_EQ(KVR_Thread::getKVRThread(thread.getID()), nullptr);
  EXPECT_EQ(thread.terminated.load(), 1);
  EXPECT_STREQ(osName, "EnumerateThread");  // the system keeps 15 characters
  EXPECT_EQ(thread.getName(), "EnumerateThread_ZelUsb");
  EXPECT_FALSE(thread.isRunning());
}

TEST(KVR_ThreadTest, WaitForRules) {
  LambdaThread idle([](LambdaThread&) {});
  KVR_HighResolutionTimer timer;
  EXPECT_TRUE(idle.waitFor(1000, false));  // never started
  EXPECT_LT(timer.getElapsedMilliSeconds(), 500u);

  std::atomic<bool> selfWait{true};
  std::atomic<int> selfCode{0};
  LambdaThread self([&](LambdaThread& t) {
    selfWait = t.waitFor(500, false);
    selfCode = KVR_Object::getLastError();
  });
  ASSERT_TRUE(self.start());
  self.waitFor(false);
  EXPECT_FALSE(selfWait.load());
  EXPECT_EQ(selfCode.load(), 54);

  LambdaThread sleeper([](LambdaThread& t) { t.interruptableSleep(10000); });
  ASSERT_TRUE(sleeper.start());
  EXPECT_FALSE(sleeper.waitFor(30, true));
  EXPECT_EQ(KVR_Object::getLastError(), 17);
}

TEST(KVR_ThreadTest, TerminateAndInterruptStopAnInterruptibleLoopAtOnce) {
  std::atomic<int> rounds{0};
  LambdaThread loop([&](LambdaThread& t) {
    while (!t.isTerminating()) {
      t.interruptableSleep(10000);
      ++rounds;
    }
  });
  ASSERT_TRUE(loop.start());
  KVR_Thread::msleep(20, false);
  KVR_HighResolutionTimer timer;
  loop.terminate();
  loop.interrupSleep();
  ASSERT_TRUE(loop.waitFor(5000, false));
  EXPECT_LT(timer.getElapsedMilliSeconds(), 1000u);
  EXPECT_GE(rounds.load(), 1);
}

TEST(KVR_ThreadTest, SleepReportsWhetherItWasInterrupted) {
  std::atomic<int> result{-1};
  std::atomic<bool> sleeping{false};
  LambdaThread thread([&](LambdaThread& t) {
    EXPECT_TRUE(t.interruptableSleep(5));
    sleeping = true;
    result = t.interruptableSleep(10000) ? 1 : 0;
  });
  ASSERT_TRUE(thread.start());
  while (!sleeping) KVR_Thread::msleep(1, false);
  while (result.load() < 0) {
    thread.interrupSleep();
    KVR_Thread::msleep(5, false);
  }
  EXPECT_EQ(result.load(), 0);
}

TEST(KVR_ThreadTest, CancelWithoutThreadIsAUsageError) {
  LogCapture capture;
  LambdaThread never([](LambdaThread&) {});
  EXPECT_FALSE(never.cancel());
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  EXPECT_NE(capture.errors.str().find("[KVR_Thread::kill] cannot kill an invalid thread (ie not started)"),
            std::string::npos);
}

TEST(KVR_ThreadTest, StopThatTimesOutIsReportedAndTheThreadLeftToFinish) {
  LogCapture capture;
  std::atomic<bool> release{false};
  LambdaThread stubborn(
      [&](LambdaThread&) {
        while (!release) KVR_Thread::msleep(1, false);
      },
      "Stubborn");
  ASSERT_TRUE(stubborn.start());
  KVR_HighResolutionTimer timer;
  stubborn.terminateWaitThenCancel(100);
  EXPECT_GE(timer.getElapsedMilliSeconds(), 100u);
  EXPECT_EQ(KVR_Object::getLastError(), 17);
  EXPECT_TRUE(stubborn.isRunning());
  EXPECT_NE(capture.errors.str().find("Stubborn did not stop in time"), std::string::npos);
  release = true;
  EXPECT_TRUE(stubborn.waitFor(5000, false));

  LambdaThread polite([](LambdaThread& t) {
    while (!t.isTerminating()) KVR_Thread::msleep(1, false);
  });
  ASSERT_TRUE(polite.start());
  KVR_Thread::msleep(5, false);
  polite.terminateWaitThenCancel(5000);
  EXPECT_FALSE(polite.isRunning());
}

class SelfDeleting : public KVR_Thread {
 public:
  SelfDeleting(std::atomic<bool>* gone, std::atomic<uint32_t>* id)
      : KVR_Object("SelfDeleting"), m_gone(gone), m_id(id) {
    setDestroyedWhenFinished(true);
  }
  ~SelfDeleting() override { *m_gone = true; }

 protected:
  void* run() override {
    *m_id = callingThreadID();
    return nullptr;
  }

 private:
  std::atomic<bool>* m_gone;
  std::atomic<uint32_t>* m_id;
};

TEST(KVR_ThreadTest, DestroyedWhenFinishedDeletesItself) {
  std::atomic<bool> gone{false};
  std::atomic<uint32_t> id{0};
  // The object may be gone as soon as start() returns: do not touch it after.
  ASSERT_TRUE((new SelfDeleting(&gone, &id))->start());
  for (int i = 0; i < 5000 && !gone; ++i) KVR_Thread::msleep(1, false);
  EXPECT_TRUE(gone.load());
  EXPECT_NE(id.load(), 0u);
  EXPECT_EQ(KVR_Thread::getKVRThread(id), nullptr);
}

TEST(KVR_ThreadTest, FailedStartWritesTheErrorLine) {
  LogCapture capture;
  // Ask the system for an impossible default stack so thread creation fails.
  pthread_attr_t saved;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  pthread_attr_setstacksize(&huge, size_t(1) << 46);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  LambdaThread thread([](LambdaThread&) {}, "ReceiveThread");
  bool started = thread.start();
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  EXPECT_FALSE(started);
  EXPECT_NE(KVR_Object::getLastError(), 0);
  auto lines = LogCapture::lines(capture.errors);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[Erro][" + std::to_string(KVR_Thread::callingThreadID()) +
                          "][KVR_Thread::start] unable to start Thread with name: ReceiveThread"),
            std::string::npos);
}

TEST(KVR_ThreadTest, ProcessorCountAndNoJavaVm) {
  EXPECT_GE(KVR_Thread::getOptimalThreadCount(), 1u);
  EXPECT_EQ(KVR_Thread::getCurrentJniEnv(false), nullptr);
}

}  // namespace
