// The host's files under the stand-ins: disk files are written behind, and that
// must never change what a write answers or what reaches the file.
#include "runtime/host/host_files.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>

#include "runtime/testing/child_run.h"

namespace {

// Bytes that differ from piece to piece, so that a piece lost, doubled or out
// of place shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + (i * 7 + i / 128) % 26);
  return bytes;
}

class HostFilesTest : public ChildRunTest {
 protected:
  void SetUp() override {
    ChildRunTest::SetUp();
    path_ = Path("out");
    signal(SIGXFSZ, SIG_IGN);
  }
  void TearDown() override {
    std::remove(path_.c_str());
    ChildRunTest::TearDown();
  }

  std::string path_;
};

TEST_F(HostFilesTest, EveryPieceReachesTheFileAndNoReservedRoomStays) {
  const std::string bytes = Pattern(20 * 65536 + 100);  // just past a block of the write-behind
  int fd = -1;
  ASSERT_EQ(host::Create(path_.c_str(), &fd), host::Fault::kNone);
  // The runtime's piece sizes, and odd ones that cross the write-behind's blocks.
  const uint32_t sizes[] = {128, 128, 1, 32760, 127, 65536, 65537, 5000};
  size_t done = 0;
  for (int i = 0; done < bytes.size(); ++i) {
    uint32_t size = sizes[i % 8];
    if (size > bytes.size() - done) size = static_cast<uint32_t>(bytes.size() - done);
    uint32_t written = 0;
    ASSERT_EQ(host::Write(fd, bytes.data() + done, size, &written), host::Fault::kNone);
    ASSERT_EQ(written, size);
    done += size;
  }
  ASSERT_EQ(host::Close(fd), host::Fault::kNone);
  EXPECT_TRUE(ReadAll(path_) == bytes);
  struct stat info;
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  // The disk's blocks, with room for the file system's own: far less than a
  // reserved block of the write-behind would leave.
  EXPECT_LE(info.st_blocks * 512, static_cast<long>(bytes.size()) + 16 * 1024);
}

// The process's file-size limit stands for a full disk: the write that meets it
// is the one that fails, telling how much of it reached the file, as when the
// bytes go to the file at once.
TEST_F(HostFilesTest, AFullDiskIsToldByTheWriteThatMeetsIt) {
  const uint32_t kPiece = 128;
  for (rlim_t room : {rlim_t{10}, rlim_t{128}, rlim_t{50000}, rlim_t{65536}, rlim_t{65537}, rlim_t{200000}}) {
    SCOPED_TRACE(room);
    const std::string bytes = Pattern(400000);
    int fd = -1;
    ASSERT_EQ(host::Create(path_.c_str(), &fd), host::Fault::kNone);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    limit.rlim_cur = room;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    size_t done = 0;
    uint32_t written = 0;
    host::Fault fault = host::Fault::kNone;
    while (fault == host::Fault::kNone && done < bytes.size()) {
      fault = host::Write(fd, bytes.data() + done, kPiece, &written);
      done += written;
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    EXPECT_EQ(fault, host::Fault::kDiskFull);
    EXPECT_EQ(done, room);
    EXPECT_EQ(written, room % kPiece);
    EXPECT_EQ(host::Close(fd), host::Fault::kNone);
    EXPECT_TRUE(ReadAll(path_) == bytes.substr(0, room));
  }
}

TEST_F(HostFilesTest, EndingTheProcessWritesOutWhatWaits) {
  EXPECT_EXIT(
      {
        int fd = -1;
        uint32_t written = 0;
        host::Create(path_.c_str(), &fd);
        host::Write(fd, "waiting bytes", 13, &written);
        host::ExitProcess(7);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_EQ(ReadAll(path_), "waiting bytes");
}

}  // namespace
