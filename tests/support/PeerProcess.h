#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "kavrone/runtime/KVR_Thread.h"

extern char** environ;

// Two-process tests: this test program started again to run one peer test
// (picked by its gtest filter, told its part by one extra environment entry),
// and its end awaited.
namespace peer {

// Polls a condition every millisecond, about ms times; its last value.
inline bool waitUntil(const std::function<bool()>& condition, int ms = 5000) {
  for (int i = 0; i < ms; ++i) {
    if (condition()) return true;
    KVR_Thread::msleep(1, false);
  }
  return condition();
}

// Starts this program with "--gtest_filter=" + testFilter and the
// environment plus environmentEntry ("NAME=value"); false when it could not.
inline bool startSelf(const std::string& testFilter, std::string environmentEntry, pid_t& child) {
  char path[4096] = {};
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  std::string self(path, static_cast<size_t>(length));
  std::string filter = "--gtest_filter=" + testFilter;
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(environmentEntry.data());
  envp.push_back(nullptr);
  return posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0;
}

// Waits up to ms for the child to end; should it not, it is killed so the
// test still ends. True when it ended by itself; its wait status in status.
inline bool waitForExit(pid_t child, int ms, int& status) {
  bool exited = waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, ms);
  if (!exited) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  return exited;
}

}  // namespace peer
