#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "kavrone/dmx/KVR_DmxSender.h"
#include "support/FakeDmxDevice.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

// A sender of the test's own, so tests do not share the process-wide one.
class LocalSender : public KVR_DmxSender {
 public:
  LocalSender() : KVR_Object("LocalSender") {}
};

// Holds the sends that pass through it until opened.
class Gate {
 public:
  void pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waiting;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open; });
    --m_waiting;
  }
  void waitForWaiting(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_waiting >= count; });
  }
  // The same with a limit, so that a test whose sends never meet fails
  // instead of hanging.
  bool waitForWaiting(int count, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_waiting >= count; });
  }
  void open() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_waiting = 0;
  bool m_open = false;
};

const KVR_DmxUniverseConfiguration kOut(512, false, true, false);

// An open device whose universes are in output mode.
std::unique_ptr<FakeDmxDevice> outputDevice(const char* uid, unsigned int universes) {
  auto device = std::make_unique<FakeDmxDevice>(uid, std::vector<KVR_DmxUniverseConfiguration>(universes, kOut));
  device->open(true);
  for (unsigned int i = 0; i < universes; ++i) device->getDmxUniverse(i)->setIoMode(1);
  return device;
}

// Waits for the sends queued so far: rebuilding the patch waits for them
// and leaves an unchanged patch as it was.
void waitForSends(KVR_DmxSender& sender) {
  ASSERT_TRUE(sender.buildPatch());
}

// One more sendAll, waited for.
void finish(KVR_DmxSender& sender) {
  ASSERT_TRUE(sender.sendAll(false, true));
  waitForSends(sender);
}

TEST(KVR_DmxSenderTest, SendAllWithoutPatchOnlyFlips) {
  LocalSender sender;
  EXPECT_TRUE(sender.sendAll(false, false));
  EXPECT_EQ(sender.getOutputUniversesCount(), 0u);
  EXPECT_EQ(&KVR_DmxSender::getInstance(), &KVR_DmxSender::getInstance());
}

TEST(KVR_DmxSenderTest, OneJobPerDeviceSendsItsBuffersInOrder) {
  auto a = outputDevice("A", 2);
  auto b = outputDevice("B", 1);
  std::mutex logMutex;
  std::vector<int> aLog, bLog;
  auto logTo = [&](std::vector<int>& log) {
    return [&](const std::vector<uint8_t>& packet) {
      std::lock_guard<std::mutex> guard(logMutex);
      log.push_back(packet[0]);
    };
  };
  a->universe(0)->onSend = logTo(aLog);
  a->universe(1)->onSend = logTo(aLog);
  b->universe(0)->onSend = logTo(bLog);

  LocalSender sender;
  sender.setOutputUniversesCount(3);
  sender.patchUniverse(0, a.get(), a->universe(0));
  sender.patchUniverse(1, b.get(), b->universe(0));
  sender.patchUniverse(2, a.get(), a->universe(1));
  ASSERT_TRUE(sender.buildPatch());
  for (unsigned int i = 0; i < 3; ++i) sender.getDmxBuffer(i).setValue(0, 10 + i);
  ASSERT_TRUE(sender.sendAll(false, false));
  waitForSends(sender);

  EXPECT_EQ(aLog, (std::vector<int>{10, 12}));
  EXPECT_EQ(bLog, (std::vector<int>{11}));
  EXPECT_EQ(a->universe(1)->sentPackets().size(), 1u);

  // The host's set now holds the frames of two sends ago (none yet).
  EXPECT_EQ(sender.getDmxBuffer(0).getValue(0), 0u);
  clearError();
  KVR_DmxSecuredBuffer& spare = sender.getDmxBuffer(3);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  spare.setValue(0, 99);
  finish(sender);
  EXPECT_EQ(aLog, (std::vector<int>{10, 12, 0, 0}));
}

// More devices than the pool has workers, with more frames than one worker
// is given: the workers of a round share the device jobs out, so every
// universe gets each round's frame exactly once, in round order.
TEST(KVR_DmxSenderTest, EveryDeviceGetsEachRoundOnceWhenWorkersShareTheJobs) {
  const unsigned int devices = 3 * KVR_Thread::getOptimalThreadCount() + 1;
  const unsigned int perDevice = 3;
  std::vector<std::unique_ptr<FakeDmxDevice>> owned;
  LocalSender sender;
  sender.setOutputUniversesCount(devices * perDevice);
  for (unsigned int d = 0; d < devices; ++d) {
    owned.push_back(outputDevice("D", perDevice));
    // The universes of one device sit far apart in the patch.
    for (unsigned int u = 0; u < perDevice; ++u)
      sender.patchUniverse(u * devices + d, owned.back().get(), owned.back()->universe(u));
  }
  ASSERT_TRUE(sender.buildPatch());
  const int rounds = 3;
  for (int round = 1; round <= rounds; ++round) {
    for (unsigned int i = 0; i < devices * perDevice; ++i) {
      sender.getDmxBuffer(i).setValue(0, round);
      sender.getDmxBuffer(i).setValue(1, i & 0xFF);
    }
    ASSERT_TRUE(sender.sendAll(false, true));
  }
  waitForSends(sender);
  for (unsigned int d = 0; d < devices; ++d) {
    for (unsigned int u = 0; u < perDevice; ++u) {
      SCOPED_TRACE(testing::Message() << "device " << d << " universe " << u);
      const std::vector<std::vector<uint8_t>> sent = owned[d]->universe(u)->sentPackets();
      ASSERT_EQ(sent.size(), static_cast<size_t>(rounds));
      for (int r = 0; r < rounds; ++r) {
        EXPECT_EQ(sent[r][0], r + 1);
        EXPECT_EQ(sent[r][1], (u * devices + d) & 0xFF);
      }
    }
  }
}

TEST(KVR_DmxSenderTest, CopyKeepsTheSentFramesInTheHostSet) {
  auto a = outputDevice("A", 1);
  LocalSender sender;
  sender.setOutputUniversesCount(1);
  sender.patchUniverse(0, a.get(), a->universe(0));
  ASSERT_TRUE(sender.buildPatch());
  sender.getDmxBuffer(0).setValue(5, 55);
  ASSERT_TRUE(sender.sendAll(true, true));
  EXPECT_EQ(sender.getDmxBuffer(0).getValue(5), 55u);
  waitForSends(sender);
}

TEST(KVR_DmxSenderTest, SendAllWhileSendsRun) {
  auto a = outputDevice("A", 1);
  Gate gate;
  a->universe(0)->onSend = [&](const std::vector<uint8_t>&) { gate.pass(); };
  LocalSender sender;
  sender.setOutputUniversesCount(1);
  sender.patchUniverse(0, a.get(), a->universe(0));
  ASSERT_TRUE(sender.buildPatch());
  ASSERT_TRUE(sender.sendAll(false, false));
  gate.waitForWaiting(1);

  clearError();
  EXPECT_FALSE(sender.sendAll(false, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_FALSE(sender.buildPatch());  // waits 1000 ms, then gives up
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);

  gate.open();
  EXPECT_TRUE(sender.sendAll(false, true));
  waitForSends(sender);
  EXPECT_EQ(a->universe(0)->sentPackets().size(), 2u);
}

TEST(KVR_DmxSenderTest, PatchingOutOfRangeIsRefused) {
  auto a = outputDevice("A", 1);
  LocalSender sender;
  sender.setOutputUniversesCount(5);
  clearError();
  sender.patchUniverse(5, a.get(), a->universe(0));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  ASSERT_TRUE(sender.buildPatch());
  finish(sender);
  EXPECT_TRUE(a->universe(0)->sentPackets().empty());
}

TEST(KVR_DmxSenderTest, RemovedDeviceIsNoLongerSent) {
  auto a = outputDevice("A", 1);
  auto b = outputDevice("B", 1);
  LocalSender sender;
  sender.setOutputUniversesCount(2);
  sender.patchUniverse(0, a.get(), a->universe(0));
  sender.patchUniverse(1, b.get(), b->universe(0));
  ASSERT_TRUE(sender.buildPatch());
  sender.removeDevice(a.get());
  finish(sender);
  EXPECT_TRUE(a->universe(0)->sentPackets().empty());
  EXPECT_EQ(b->universe(0)->sentPackets().size(), 1u);
  ASSERT_TRUE(sender.buildPatch());
  finish(sender);
  EXPECT_TRUE(a->universe(0)->sentPackets().empty());
  EXPECT_EQ(b->universe(0)->sentPackets().size(), 2u);
}

// Once removeDevice returns, no send of that device is still running, so
// the host may destroy it.
TEST(KVR_DmxSenderTest, RemoveDeviceWaitsForItsRunningSend) {
  auto a = outputDevice("A", 1);
  Gate gate;
  std::atomic<bool> sendEnded{false};
  a->universe(0)->onSend = [&](const std::vector<uint8_t>&) {
    gate.pass();
    sendEnded = true;
  };
  LocalSender sender;
  sender.setOutputUniversesCount(1);
  sender.patchUniverse(0, a.get(), a->universe(0));
  ASSERT_TRUE(sender.buildPatch());
  ASSERT_TRUE(sender.sendAll(false, false));
  gate.waitForWaiting(1);

  std::atomic<bool> endedWhenRemoved{false};
  std::thread remover([&] {
    sender.removeDevice(a.get());
    endedWhenRemoved = sendEnded.load();
  });
  // Give the remover time to reach its wait before the send may end.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate.open();
  remover.join();
  EXPECT_TRUE(endedWhenRemoved);
  sender.stop();
}

// Removed from inside one of its own sends, a device gets none of the
// frames its job had left to send, and the removal does not wait for itself.
TEST(KVR_DmxSenderTest, RemovingTheDeviceFromItsOwnSendStopsTheRest) {
  auto a = outputDevice("A", 3);
  auto b = outputDevice("B", 1);
  LocalSender sender;
  sender.setOutputUniversesCount(4);
  for (unsigned int u = 0; u < 3; ++u) sender.patchUniverse(u, a.get(), a->universe(u));
  sender.patchUniverse(3, b.get(), b->universe(0));
  a->universe(0)->onSend = [&](const std::vector<uint8_t>&) { sender.removeDevice(a.get()); };
  ASSERT_TRUE(sender.buildPatch());
  finish(sender);
  EXPECT_EQ(a->universe(0)->sentPackets().size(), 1u);
  EXPECT_TRUE(a->universe(1)->sentPackets().empty());
  EXPECT_TRUE(a->universe(2)->sentPackets().empty());
  EXPECT_EQ(b->universe(0)->sentPackets().size(), 1u);
}

// Each round sends the frames the host filled for it, with and without copy,
// also after the patch grew and the frame sets moved in memory.
TEST(KVR_DmxSenderTest, EachRoundSendsTheFramesFilledForIt) {
  auto a = outputDevice("A", 2);
  auto b = outputDevice("B", 1);
  LocalSender sender;
  auto patch = [&](unsigned int count) {
    sender.setOutputUniversesCount(count);
    sender.patchUniverse(0, a.get(), a->universe(0));
    sender.patchUniverse(1, b.get(), b->universe(0));
    // The last index, so growing the count moves it.
    for (unsigned int i = 2; i + 1 < count; ++i) sender.patchUniverse(i, nullptr, nullptr);
    sender.patchUniverse(count - 1, a.get(), a->universe(1));
    ASSERT_TRUE(sender.buildPatch());
  };
  patch(3);
  const unsigned int universeOf[] = {0, 1, 2};  // index 0, 1 and the last one
  int round = 0;
  auto sendRound = [&](bool copy) {
    ++round;
    const unsigned int last = sender.getOutputUniversesCount() - 1;
    const unsigned int indexes[] = {0, 1, last};
    for (unsigned int k = 0; k < 3; ++k) sender.getDmxBuffer(indexes[k]).setValue(0, round * 10 + universeOf[k]);
    ASSERT_TRUE(sender.sendAll(copy, true));
  };
  sendRound(false);
  sendRound(true);
  sendRound(false);
  patch(40);
  sendRound(true);
  sendRound(false);
  waitForSends(sender);
  LoopbackDmxUniverse* sinks[] = {a->universe(0), b->universe(0), a->universe(1)};
  for (unsigned int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    std::vector<std::vector<uint8_t>> sent = sinks[k]->sentPackets();
    ASSERT_EQ(sent.size(), 5u);
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(sent[r - 1][0], r * 10 + universeOf[k]) << "round " << r;
  }
}

TEST(KVR_DmxSenderTest, GrowingThePatchKeepsTheHostBuffers) {
  auto a = outputDevice("A", 4);
  LocalSender sender;
  sender.setOutputUniversesCount(2);
  ASSERT_TRUE(sender.buildPatch());
  sender.getDmxBuffer(0).setValue(0, 1);
  sender.getDmxBuffer(1).setValue(0, 2);
  sender.setOutputUniversesCount(4);
  ASSERT_TRUE(sender.buildPatch());
  EXPECT_EQ(sender.getDmxBuffer(0).getValue(0), 1u);
  EXPECT_EQ(sender.getDmxBuffer(1).getValue(0), 2u);
  EXPECT_EQ(sender.getDmxBuffer(3), KVR_DmxSecuredBuffer(512));
}

// The first round of a patch wakes a worker per 64 frames; later rounds wake
// them by the time the last round's sends took: quick sends (datagrams handed
// to one socket) go out on one worker, sends that wait for their devices are
// spread over several.
TEST(KVR_DmxSenderTest, LaterRoundsWakeWorkersByTheTimeTheLastRoundsSendsTook) {
  ManualClock clock;
  const unsigned int devices = 8;
  const unsigned int perDevice = 32;
  std::vector<std::unique_ptr<FakeDmxDevice>> owned;
  LocalSender sender;
  std::mutex threadsMutex;
  std::set<uint32_t> threads;
  Gate gate;
  // Slot 0 of each frame carries its round.
  const auto onSend = [&](const std::vector<uint8_t>& packet) {
    if (packet[0] == 2) {
      std::lock_guard<std::mutex> guard(threadsMutex);
      threads.insert(KVR_Thread::callingThreadID());
      clock.advanceMilliSeconds(1);  // a device that takes 1 ms a frame
    } else if (packet[0] == 3) {
      gate.pass();
    }
  };
  sender.setOutputUniversesCount(devices * perDevice);
  for (unsigned int d = 0; d < devices; ++d) {
    owned.push_back(outputDevice("D", perDevice));
    for (unsigned int u = 0; u < perDevice; ++u) {
      owned.back()->universe(u)->onSend = onSend;
      sender.patchUniverse(d * perDevice + u, owned.back().get(), owned.back()->universe(u));
    }
  }
  ASSERT_TRUE(sender.buildPatch());
  const auto round = [&](unsigned int number) {
    for (unsigned int i = 0; i < devices * perDevice; ++i) sender.getDmxBuffer(i).setValue(0, number);
    return sender.sendAll(false, true);
  };
  ASSERT_TRUE(round(1));  // by its 256 frames; its sends take no time
  ASSERT_TRUE(round(2));  // after sends of no time
  ASSERT_TRUE(round(3));  // after 256 ms of sends
  {
    std::lock_guard<std::mutex> guard(threadsMutex);
    EXPECT_EQ(threads.size(), 1u);
  }
  if (KVR_Thread::getOptimalThreadCount() >= 2) {
    EXPECT_TRUE(gate.waitForWaiting(2, std::chrono::seconds(20)));
  }
  gate.open();
  finish(sender);
}

// A host that queues rounds back to back meets each round's end the moment
// it comes, and the workers meet the next round: no round is lost or sent
// twice, also across pauses that put the workers to sleep. Once the rounds
// stop, the sender's threads sleep.
TEST(KVR_DmxSenderTest, RoundsQueuedBackToBackAreAllSentAndTheIdleSenderSleeps) {
  // Two device jobs a round, one of them with two frames.
  std::unique_ptr<FakeDmxDevice> devices[] = {outputDevice("A", 2), outputDevice("B", 1)};
  FakeDmxDevice* deviceOf[] = {devices[0].get(), devices[1].get(), devices[0].get()};
  LoopbackDmxUniverse* sinks[] = {devices[0]->universe(0), devices[1]->universe(0), devices[0]->universe(1)};
  LocalSender sender;
  sender.setOutputUniversesCount(3);
  for (unsigned int i = 0; i < 3; ++i) sender.patchUniverse(i, deviceOf[i], sinks[i]);
  ASSERT_TRUE(sender.buildPatch());
  const unsigned int rounds = 1500;
  for (unsigned int r = 1; r <= rounds; ++r) {
    for (unsigned int i = 0; i < 3; ++i) {
      sender.getDmxBuffer(i).setValue(0, r & 0xFF);
      sender.getDmxBuffer(i).setValue(1, r >> 8);
    }
    ASSERT_TRUE(sender.sendAll(false, true)) << "round " << r;
    if (r % 300 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  waitForSends(sender);
  for (LoopbackDmxUniverse* sink : sinks) {
    const std::vector<std::vector<uint8_t>> sent = sink->sentPackets();
    ASSERT_EQ(sent.size(), rounds);
    for (unsigned int r = 1; r <= rounds; ++r) {
      ASSERT_EQ(sent[r - 1][0] | sent[r - 1][1] << 8, r) << "round " << r;
    }
  }

  // Any poll has long ended after a few milliseconds; the process then
  // spends next to no processor time, where one polling thread would spend
  // most of the span.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto cpuNow = [] {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  };
  const auto cpuBefore = cpuNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(cpuNow() - cpuBefore, std::chrono::milliseconds(30));
}

TEST(KVR_DmxSenderTest, StopWaitsForRunningSends) {
  const unsigned int devices = KVR_Thread::getOptimalThreadCount() + 2;
  std::vector<std::unique_ptr<FakeDmxDevice>> owned;
  Gate gate;
  std::atomic<int> started{0}, ended{0};
  LocalSender sender;
  sender.setOutputUniversesCount(devices);
  for (unsigned int i = 0; i < devices; ++i) {
    owned.push_back(outputDevice("D", 1));
    owned.back()->universe(0)->onSend = [&](const std::vector<uint8_t>&) {
      ++started;
      gate.pass();
      ++ended;
    };
    sender.patchUniverse(i, owned.back().get(), owned.back()->universe(0));
  }
  ASSERT_TRUE(sender.buildPatch());
  ASSERT_TRUE(sender.sendAll(false, false));
  gate.waitForWaiting(1);
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.open();
  });
  sender.stop();
  EXPECT_EQ(ended.load(), started.load());
  EXPECT_LE(started.load(), static_cast<int>(devices));
  EXPECT_TRUE(sender.sendAll(false, false));  // idle again
  opener.join();
  sender.stop();
}

}  // namespace
