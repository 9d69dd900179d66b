#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "kavrone/runtime/DebugBuffer.h"
#include "kavrone/runtime/KVR_NullOStream.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

namespace {

struct TimeCase {
  uint64_t elapsed;
  uint64_t previous;
  const char* expected;
};

TEST(KVR_ObjectTimePrefix, FormatsElapsedAndDelta) {
  const TimeCase cases[] = {
      {3723045, 3723033, "[01:02:03:045][+00012]"},
      {100000, 1, "[00:01:40:000][+-----]"},  // a delta of exactly 99,999 is not below the bound
      {99998, 0, "[00:01:39:998][+99998]"},
      {100ULL * 3600 * 1000 + 5, 100ULL * 3600 * 1000, "[100:00:00:005][+00005]"},
      {5000, 200000, "[00:00:05:000][+-----]"},  // a clock behind the previous line wraps to a huge delta
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(KVR_Object::composeStringTime(c.elapsed, c.previous), c.expected) << c.elapsed;
  }
}

class Reporter : public KVR_Object {
 public:
  Reporter() : KVR_Object("Reporter") {}
  void report(const std::string& text) const { logErrorLine(text); }
};

TEST(KVR_ObjectLog, ErrorLineCarriesTimeDeltaAndThreadId) {
  ManualClock clock;
  LogCapture capture;
  Reporter reporter;
  clock.setMilliSeconds(3723033);
  reporter.report("[Reporter::report] first");
  clock.setMilliSeconds(3723045);
  reporter.report("[Reporter::report] second");
  auto lines = LogCapture::lines(capture.errors);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "[01:02:03:045][+00012][Erro][" + std::to_string(KVR_Thread::callingThreadID()) +
                          "][Reporter::report] second");
}

TEST(KVR_ObjectLog, UnsetStreamsAndSwitchesDiscard) {
  Reporter reporter;
  std::ostream& unset = reporter.getClassErrorStream();
  EXPECT_EQ(&unset, &KVR_NullOStream::instance());
  EXPECT_TRUE(unset.bad());
  EXPECT_EQ(unset.rdbuf(), nullptr);
  unset << "dropped";  // must not throw

  LogCapture capture;
  EXPECT_EQ(&reporter.getClassErrorStream(), &capture.errors);
  // Information and warning lines are off per object until switched on.
  EXPECT_EQ(&reporter.getClassInfoStream(), &KVR_NullOStream::instance());
  reporter.setInfoLogging(true);
  EXPECT_EQ(&reporter.getClassInfoStream(), &capture.infos);
  reporter.setErrorLogging(false);
  reporter.report("[Reporter::report] silent");
  EXPECT_TRUE(capture.errors.str().empty());
  EXPECT_EQ(&KVR_Object::KVR_StaticErrorStream("x"), &capture.errors);

  KVR_Object::setClassErrorStream(nullptr);
  EXPECT_EQ(&KVR_Object::KVR_StaticErrorStream("x"), &KVR_NullOStream::instance());
}

class Tracked : public KVR_Object {
 public:
  explicit Tracked(std::vector<int>* log, int id) : KVR_Object("Tracked"), m_log(log), m_id(id) {}
  ~Tracked() override { m_log->push_back(m_id); }

 private:
  std::vector<int>* m_log;
  int m_id;
};

class Owner : public KVR_Object {
 public:
  Owner() : KVR_Object("Owner") {}
  using KVR_Object::addOwnedObject;
  using KVR_Object::deleteOwnedObject;
};

TEST(KVR_ObjectOwnership, OwnedObjectsDieWithOwnerButNotWithCopies) {
  std::vector<int> deleted;
  auto* owner = new Owner;
  auto* first = new Tracked(&deleted, 1);
  owner->addOwnedObject(first);
  owner->addOwnedObject(new Tracked(&deleted, 2));
  owner->addOwnedObject(new Tracked(&deleted, 3));

  Tracked stranger(&deleted, 99);
  owner->deleteOwnedObject(&stranger);  // not owned: nothing happens
  owner->deleteOwnedObject(first);
  EXPECT_EQ(deleted, std::vector<int>({1}));

  { Owner copy(*owner); }
  EXPECT_EQ(deleted, std::vector<int>({1}));
  EXPECT_EQ(Owner(*owner).getClassName(), "Owner");

  delete owner;
  EXPECT_EQ(deleted, std::vector<int>({1, 2, 3}));
}

class CollectingBuffer : public DebugBuffer {
 public:
  explicit CollectingBuffer(int size) : DebugBuffer(size) {}
  ~CollectingBuffer() override { sync(); }
  std::vector<std::string> pieces;

 protected:
  void writeString(const std::string& text) override { pieces.push_back(text); }
};

TEST(DebugBufferTest, HandsTextOverWhenFullAndOnFlush) {
  CollectingBuffer eight(8);
  std::ostream stream(&eight);
  stream << "abcdefghij" << std::flush;
  EXPECT_EQ(eight.pieces, std::vector<std::string>({"abcdefgh", "ij"}));

  CollectingBuffer none(0);
  std::ostream unbuffered(&none);
  unbuffered << "abcdefghij";
  ASSERT_EQ(none.pieces.size(), 10u);
  EXPECT_EQ(none.pieces[9], "j");
}

TEST(DebugBufferTest, PendingTextReachesSinkWhenDerivedDestructorSyncs) {
  std::vector<std::string> received;
  {
    struct Sink : CollectingBuffer {
      std::vector<std::string>* out;
      explicit Sink(std::vector<std::string>* o) : CollectingBuffer(64), out(o) {}
      ~Sink() override {
        sync();
        *out = pieces;
      }
    } sink(&received);
    std::ostream stream(&sink);
    stream << "tail";
  }
  EXPECT_EQ(received, std::vector<std::string>({"tail"}));
}

}  // namespace
