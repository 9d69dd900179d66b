#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Test files made at run time by make_test_files.py with independent tools
// (Python's hmac, PIL), and a scratch folder per test.
namespace ResourceTestFiles {

constexpr const char* Python = "/usr/bin/python3";
constexpr const char* Identify = "/usr/bin/identify";
constexpr const char* DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* WqyMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

inline std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a command; its standard output, or nothing with ok false.
inline std::string capture(const std::string& command, bool& ok) {
  std::string output;
  ok = false;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    ok = pclose(pipe) == 0;
  }
  return output;
}

// Runs a command of the generator; fails the test when it does not succeed.
inline std::string generate(const std::vector<std::string>& arguments) {
  std::string command = std::string(Python) + " " +
                        shellQuoted((std::filesystem::path(__FILE__).parent_path() / "make_test_files.py").string());
  for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
  bool ok = false;
  std::string output = capture(command, ok);
  EXPECT_TRUE(ok) << command;
  return output;
}

// The reason the tools are missing, or empty when the generator can run.
inline std::string missingTools() {
  if (!std::filesystem::exists(Python)) return std::string(Python) + " is not installed";
  bool ok = false;
  capture(std::string(Python) + " -c 'import PIL' 2>/dev/null", ok);
  return ok ? std::string() : "python3-pil is not installed";
}

#define SKIP_WITHOUT(reason)               \
  do {                                     \
    const std::string why = (reason);      \
    if (!why.empty()) GTEST_SKIP() << why; \
  } while (0)

inline std::string missingFile(const char* path) {
  return std::filesystem::exists(path) ? std::string() : std::string(path) + " is not installed";
}

// A folder of its own for the running test, emptied when it goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) c = c == '/' ? '_' : c;
    // A new folder each time: the resource files stay cached by path for the
    // whole process, also across repeated runs of a test.
    static int made = 0;
    m_path = std::filesystem::temp_directory_path() /
             ("kvr-res-" + std::to_string(getpid()) + "-" + std::to_string(++made) + "-" + name);
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
  std::string file(const std::string& name) const { return (m_path / name).string(); }
  // The folder with a trailing separator, as the resource folder wants it.
  std::string folder() const { return m_path.string() + "/"; }

 private:
  std::filesystem::path m_path;
};

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace ResourceTestFiles
