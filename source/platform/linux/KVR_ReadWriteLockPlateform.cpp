#include "runtime/KVR_ReadWriteLockPlateform.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// Shared/exclusive lock that prefers writers, with the holders kept by thread
// so that a holder re-enters without waiting. The POSIX read-write lock
// cannot do both: it prefers readers by default, and its writer-preferring
// kind blocks a reader that already holds the lock behind a waiting writer.
//
// Taking it never throws: the readers' entries have room made beforehand, and
// a reader that finds none and no memory to make it waits for memory.
class WriterPreferringLock final : public KVR_ReadWriteLockPlateform {
 public:
  WriterPreferringLock() { m_readers.reserve(8); }

  void lockForRead() override {
    std::unique_lock<std::mutex> guard(m_state);
    const std::thread::id self = std::this_thread::get_id();
    if (reenter(self)) return;
    for (;;) {
      m_readersMayEnter.wait(guard, [this] { return !m_writing && m_waitingWriters == 0; });
      if (roomForReader()) break;
      guard.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      guard.lock();
    }
    m_readers.push_back(Reader{self, 1});
  }

  void lockForWrite() override {
    std::unique_lock<std::mutex> guard(m_state);
    const std::thread::id self = std::this_thread::get_id();
    if (reenterAsWriter(self)) return;
    if (findReader(self)) {
      // The thread would wait for its own read to end.
      std::fputs("[KVR_ReadWriteLock] a thread that holds the lock for reading asked for it for writing\n", stderr);
      std::abort();
    }
    ++m_waitingWriters;
    m_writerMayEnter.wait(guard, [this] { return !m_writing && m_readers.empty(); });
    --m_waitingWriters;
    takeForWriting(self);
  }

  bool tryLockForRead() override {
    std::lock_guard<std::mutex> guard(m_state);
    const std::thread::id self = std::this_thread::get_id();
    if (reenter(self)) return true;
    if (m_writing || m_waitingWriters > 0 || !roomForReader()) return false;
    m_readers.push_back(Reader{self, 1});
    return true;
  }

  bool tryLockForWrite() override {
    std::lock_guard<std::mutex> guard(m_state);
    const std::thread::id self = std::this_thread::get_id();
    if (reenterAsWriter(self)) return true;
    // Also refused to a thread that holds it for reading.
    if (m_writing || !m_readers.empty()) return false;
    takeForWriting(self);
    return true;
  }

  void unlock() override {
    std::lock_guard<std::mutex> guard(m_state);
    const std::thread::id self = std::this_thread::get_id();
    if (m_writing && m_writer == self) {
      if (--m_writerDepth > 0) return;
      m_writing = false;
      m_writer = std::thread::id();
      if (m_waitingWriters > 0) {
        m_writerMayEnter.notify_one();
      } else {
        m_readersMayEnter.notify_all();
      }
      return;
    }
    Reader* reader = findReader(self);
    if (!reader) return;  // this thread holds nothing to release
    if (--reader->depth > 0) return;
    *reader = m_readers.back();
    m_readers.pop_back();
    if (m_readers.empty() && m_waitingWriters > 0) m_writerMayEnter.notify_one();
  }

 private:
  struct Reader {
    std::thread::id thread;
    unsigned int depth;  // reads this thread holds
  };

  Reader* findReader(std::thread::id thread) {
    for (Reader& reader : m_readers) {
      if (reader.thread == thread) return &reader;
    }
    return nullptr;
  }

  // Room for one more reader's entry, made now if memory allows.
  bool roomForReader() {
    if (m_readers.size() < m_readers.capacity()) return true;
    try {
      m_readers.reserve(m_readers.capacity() * 2);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // The writer may take the lock again in either mode: it is alone.
  bool reenterAsWriter(std::thread::id self) {
    if (!m_writing || m_writer != self) return false;
    ++m_writerDepth;
    return true;
  }

  // A thread that already holds the lock never waits for it again, even
  // behind a waiting writer: that writer waits for this very thread.
  bool reenter(std::thread::id self) {
    if (reenterAsWriter(self)) return true;
    Reader* reader = findReader(self);
    if (!reader) return false;
    ++reader->depth;
    return true;
  }

  void takeForWriting(std::thread::id self) {
    m_writing = true;
    m_writer = self;
    m_writerDepth = 1;
  }

  std::mutex m_state;  // guards every field below
  std::condition_variable m_readersMayEnter;
  std::condition_variable m_writerMayEnter;
  std::vector<Reader> m_readers;  // one entry per thread that holds it for reading
  unsigned int m_waitingWriters = 0;
  bool m_writing = false;
  std::thread::id m_writer;
  unsigned int m_writerDepth = 0;  // takes of the writer, in either mode
};

}  // namespace

KVR_ReadWriteLockPlateform* KVR_ReadWriteLockPlateform::create() {
  return new WriterPreferringLock;
}
