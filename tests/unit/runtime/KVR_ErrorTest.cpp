#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "kavrone/runtime/KVR_Error.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "platform/linux/KVR_Win32Error.h"

namespace {

TEST(KVR_ErrorTable, FixedTextsAndOutOfRange) {
  EXPECT_EQ(KVR_Error::getErrorDescription(0), "[KVR] No error");
  EXPECT_EQ(KVR_Error::getErrorDescription(62), "[KVR] Almost one bus failed to enumerate");
  EXPECT_EQ(KVR_Error::getErrorDescription(154), "[System][Network] Invalid network address");
  EXPECT_EQ(KVR_Error::getErrorDescription(39),
            "[System][Network] ENOBUFS: Insufficient buffer space is available. \n"
            "The socket cannot be created until sufficient resources are freed.");
  EXPECT_EQ(KVR_Error::getErrorDescription(155), "");
  EXPECT_EQ(KVR_Error::getErrorDescription(-3), "");
  for (int code = 0; code < KVR_ErrorCodeCount; ++code) EXPECT_FALSE(KVR_Error::getErrorDescription(code).empty());
}

TEST(KVR_ErrorRecord, RecordsCodeAndMessagePerThread) {
  std::thread([] {
    EXPECT_EQ(KVR_Object::getLastError(), 0);
    EXPECT_EQ(KVR_Object::getLastErrorDescription(), "[KVR] No error");
    KVR_SET_ERROR(17, "");
    EXPECT_EQ(KVR_Object::getLastErrorDescription(), "[KVR] Timeout error");
    KVR_SET_ERROR(17, "port 5");
    EXPECT_EQ(KVR_Object::getLastError(), 17);
    EXPECT_EQ(KVR_Object::getLastErrorDescription(), "[KVR] Timeout error\nport 5");
    KVR_SET_ERROR(200, "");
    EXPECT_EQ(KVR_Object::getLastError(), 1);
    KVR_SET_ERROR(-4, "neg");
    EXPECT_EQ(KVR_Object::getLastError(), -4);
    EXPECT_EQ(KVR_Object::getLastErrorDescription(), "\nneg");
  }).join();
}

TEST(KVR_ErrorRecord, ConcurrentThreadsReadTheirOwnCode) {
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int code = 1; code <= 8; ++code) {
    threads.emplace_back([code, &mismatches] {
      for (int i = 0; i < 200; ++i) {
        KVR_SET_ERROR(code, "");
        if (KVR_Object::getLastError() != code) ++mismatches;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(KVR_ErrorRecord, NewThreadDoesNotInheritADeadThreadsError) {
  // Thread ids are recycled quickly on Linux; run many short threads so that
  // some reuse an id that ended with an error.
  std::atomic<int> inherited{0};
  for (int i = 0; i < 50; ++i) {
    std::thread([] { KVR_SET_ERROR(17, ""); }).join();
    std::thread([&inherited] {
      if (KVR_Object::getLastError() != 0) ++inherited;
    }).join();
  }
  EXPECT_EQ(inherited.load(), 0);
}

struct SystemCase {
  unsigned int osCode;
  KVR_ErrorCode expected;
};

TEST(KVR_ErrorSystem, TranslatesErrnoValues) {
  const SystemCase cases[] = {{0, 0},
                              {ENOENT, 33},
                              {EACCES, 10},
                              {EBADF, 40},
                              {ETIMEDOUT, 6},
                              {ECONNREFUSED, 5},
                              {ECONNRESET, 13},
                              {EADDRINUSE, 32},
                              {EINTR, 30},
                              {EINVAL, 28},
                              {EAGAIN, 6},
                              {EADDRNOTAVAIL, 154},
                              {ENETUNREACH, 38},
                              {EMFILE, KVR_Error_TooManyOpenFiles},
                              {ENFILE, KVR_Error_TooManyOpenFiles},
                              {99999, 1}};
  for (const SystemCase& c : cases) {
    KVR_Object::KVR_LoadSystemError(true, c.osCode);
    EXPECT_EQ(KVR_Object::getLastError(), c.expected) << c.osCode;
    EXPECT_EQ(KVR_Object::getLastErrorDescription(),
              KVR_Error::getErrorDescription(c.expected) + "\nSystem Error: " + std::to_string(c.osCode));
  }
}

TEST(KVR_ErrorSystem, MinusOneReadsTheThreadsLastSystemError) {
  ASSERT_EQ(open("/nonexistent-dir/file", O_RDONLY), -1);
  KVR_Object::KVR_LoadSystemError(true, 4294967295U);
  EXPECT_EQ(KVR_Object::getLastError(), 33);
  EXPECT_EQ(KVR_Object::getLastErrorDescription(),
            "[Generic] An attempt has been made to access a file which does not exist\nSystem Error: 2");
}

TEST(KVR_ErrorSystem, TranslatesResolverCodes) {
  EXPECT_EQ(KVR_Win32Error::translateResolverError(EAI_NONAME), 79);
  EXPECT_EQ(KVR_Win32Error::translateResolverError(EAI_AGAIN), 29);
  EXPECT_EQ(KVR_Win32Error::translateResolverError(EAI_MEMORY), 11);
  EXPECT_EQ(KVR_Win32Error::translateResolverError(0), 0);
}

}  // namespace
