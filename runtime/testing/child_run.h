// A death-test fixture for the runtime's endings: each case runs in a child
// whose standard output (and standard error, where the test wants it) goes to
// a file in a fresh directory, which the test reads once the child has ended.
// The directory goes with everything in it: a child, or the test itself, may
// leave files and folders there besides the two outputs.
#ifndef GRENLIX_RUNTIME_TESTING_CHILD_RUN_H_
#define GRENLIX_RUNTIME_TESTING_CHILD_RUN_H_

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class ChildRunTest : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    char pattern[] = "/tmp/grenlix-child-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    if (directory_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  std::string Path(const char* name) const { return directory_ + "/" + name; }

  // In the child: descriptor `fd` writes to the file `name` of the directory,
  // which starts empty.
  void SendToFile(int fd, const char* name) const {
    int file = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file != fd) {
      dup2(file, fd);
      close(file);
    }
  }

  std::string directory_;
};

}  // namespace

#endif  // GRENLIX_RUNTIME_TESTING_CHILD_RUN_H_
