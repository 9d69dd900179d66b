#pragma once

#include <kavrone/runtime/KVR_Export.h>

class KVR_ReadWriteLockPlateform;

// Shared/exclusive lock that lets writers in: once a thread waits to write,
// threads that do not hold the lock yet wait until that writer is done, so
// readers that keep coming (emissions on several threads) cannot hold a
// writer off. Writers that keep coming hold new readers off in their turn.
//
// Re-entry by a thread that holds the lock:
// - held for reading, it may be taken for reading again, without waiting even
//   when a writer waits (a listener that emits again, a reader that calls
//   another reader);
// - held for writing, it may be taken again in either mode;
// - held for reading only, it must not be taken for writing: the thread would
//   wait for its own read. lockForWrite then ends the process (abort);
//   tryLockForWrite returns false.
// Every take is released by one unlock on the thread that took it; unlock on
// a thread that holds nothing does nothing.
//
// Only the holding thread re-enters: two threads that each hold one lock for
// reading and ask for the other lock block each other once writers wait on
// both, so locks taken together keep one order.
class KVR_API KVR_ReadWriteLock {
 public:
  KVR_ReadWriteLock();
  virtual ~KVR_ReadWriteLock();
  KVR_ReadWriteLock(const KVR_ReadWriteLock&) = delete;
  KVR_ReadWriteLock& operator=(const KVR_ReadWriteLock&) = delete;

  void lockForRead();
  void lockForWrite();
  bool tryLockForRead();
  bool tryLockForWrite();
  // 0 shared, 1 exclusive; any other mode takes nothing.
  void lock(int mode);
  // Releases one take of the calling thread, which leaves the lock with its
  // last one.
  void unlock();

 private:
  KVR_ReadWriteLockPlateform* m_plateform;
};
