// The host layer's files under the stand-ins: disk files are written behind, and that
// must never change what a write answers or what reaches the file; a file made
// to replace another takes its name only at its commit.
#include "host/host_files.h"
#include "host/host_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
  ASSERT_EQ(host::CreateFile(path_.c_str(), host::CreateMode::kReplace, &fd), host::Fault::kNone);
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
  for (rlim_t room :
       {rlim_t{10}, rlim_t{128}, rlim_t{50000}, rlim_t{65536}, rlim_t{65537}, rlim_t{200000}}) {
    SCOPED_TRACE(room);
    const std::string bytes = Pattern(400000);
    int fd = -1;
    ASSERT_EQ(host::CreateFile(path_.c_str(), host::CreateMode::kReplace, &fd), host::Fault::kNone);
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
        host::CreateFile(path_.c_str(), host::CreateMode::kReplace, &fd);
        host::Write(fd, "waiting bytes", 13, &written);
        host::ExitProcess(7);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_EQ(ReadAll(path_), "waiting bytes");
}

// ---------------------------------------------------------------------------
// Replacements

class ReplacementTest : public HostFilesTest {
 protected:
  void TearDown() override {
    host::AbandonReplacements();
    for (const std::string& name : Entries()) std::remove(Path(name.c_str()).c_str());
    host::SystemCallsForTests() = saved_calls_;
    HostFilesTest::TearDown();
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    DIR* folder = opendir(directory_.c_str());
    for (dirent* entry = readdir(folder); entry != nullptr; entry = readdir(folder)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
  }

  void Put(const std::string& path, const std::string& bytes, mode_t mode = 0644) const {
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
  }

  // Writes `bytes` to a new replacement of the output and returns its handle.
  int Replace(host::CreateMode mode, const std::string& bytes) {
    int fd = -1;
    EXPECT_EQ(host::CreateReplacement(path_.c_str(), mode, &fd), host::Fault::kNone);
    uint32_t written = 0;
    EXPECT_EQ(host::Write(fd, bytes.data(), static_cast<uint32_t>(bytes.size()), &written),
              host::Fault::kNone);
    return fd;
  }

  const host::SystemCalls saved_calls_ = host::SystemCallsForTests();
};

TEST_F(ReplacementTest, TheNewFileTakesItsNameOnlyAtTheCommit) {
  Put(path_, "old bytes", 0640);
  int fd = Replace(host::CreateMode::kReplace, "new bytes");
  EXPECT_EQ(ReadAll(path_), "old bytes");
  ASSERT_EQ(Entries().size(), 2u) << "the new file waits beside the old one";
  EXPECT_NE(Entries()[1].find("out.grenlix-"), std::string::npos);
  ASSERT_EQ(host::Commit(fd), host::Fault::kNone);
  EXPECT_EQ(ReadAll(path_), "new bytes");
  EXPECT_EQ(host::Close(fd), host::Fault::kNone);
  EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
  struct stat info;
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the old file's permissions";
}

// Closed and then deleted by name (a point list), left at a signal, or left by
// the ending: the new file goes, the old one stays.
TEST_F(ReplacementTest, ANewFileNotCommittedIsDropped) {
  Put(path_, "old bytes");
  int fd = Replace(host::CreateMode::kReplace, "new bytes");
  EXPECT_EQ(host::Close(fd), host::Fault::kNone);
  EXPECT_EQ(host::Delete(path_.c_str()), host::Fault::kNone);
  EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadAll(path_), "old bytes");

  Replace(host::CreateMode::kReplace, "new bytes");
  host::AbandonReplacements();
  EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadAll(path_), "old bytes");

  EXPECT_EXIT(
      {
        Replace(host::CreateMode::kReplace, "new bytes");
        host::ExitProcess(3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadAll(path_), "old bytes");
}

TEST_F(ReplacementTest, KeepingAnExistingFileLeavesATakenNameAlone) {
  Put(path_, "theirs");
  int fd = -1;
  EXPECT_EQ(host::CreateReplacement(path_.c_str(), host::CreateMode::kKeepExisting, &fd),
            host::Fault::kFileExists);
  std::remove(path_.c_str());

  fd = Replace(host::CreateMode::kKeepExisting, "mine");
  Put(path_, "theirs, made meanwhile");
  EXPECT_EQ(host::Commit(fd), host::Fault::kFileExists);
  host::Close(fd);
  EXPECT_EQ(host::Delete(path_.c_str()), host::Fault::kNone) << "drops the new file";
  EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadAll(path_), "theirs, made meanwhile");
}

TEST_F(ReplacementTest, ALinkHasTheFileItLeadsToReplaced) {
  Put(Path("real"), "old bytes");
  ASSERT_EQ(symlink("real", path_.c_str()), 0);
  int fd = Replace(host::CreateMode::kReplace, "new bytes");
  ASSERT_EQ(host::Commit(fd), host::Fault::kNone);
  host::Close(fd);
  struct stat info;
  ASSERT_EQ(lstat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays";
  EXPECT_EQ(ReadAll(Path("real")), "new bytes");
}

// The protected-links rule in a shared folder (world-writable and sticky):
// another user's link, to a file, to nowhere or to a folder, is never
// followed by a call that writes through a name, and RefusedLink names it;
// the caller's own link, the folder owner's, and any link in a folder that
// is not shared are followed.
TEST_F(ReplacementTest, ALinkInASharedFolderIsFollowedOnlyForItsOwnerOrTheFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
  const uid_t other = 65534;
  ASSERT_EQ(mkdir(Path("private").c_str(), 0755), 0);
  const std::string victim = Path("private/victim");
  Put(victim, "secret", 0600);
  ASSERT_EQ(chmod(directory_.c_str(), 01777), 0);
  const auto plant = [&](const char* name, const std::string& leads_to, uid_t owner) {
    ASSERT_EQ(symlink(leads_to.c_str(), Path(name).c_str()), 0);
    ASSERT_EQ(lchown(Path(name).c_str(), owner, owner), 0);
  };
  plant("theirs", victim, other);
  plant("nowhere", Path("private/made"), other);
  plant("folder", Path("private"), other);
  plant("chain", "theirs", 0);  // the caller's own, leading to theirs
  Put(Path("mine"), "mine");

  int fd = -1;
  using Call = std::function<host::Fault(const std::string&)>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"replacing",
       [&](const std::string& name) {
         return host::CreateReplacement(name.c_str(), host::CreateMode::kReplace, &fd);
       }},
      {"creating",
       [&](const std::string& name) {
         return host::CreateFile(name.c_str(), host::CreateMode::kReplace, &fd);
       }},
      {"opening to write",
       [&](const std::string& name) { return host::OpenExisting(name.c_str(), true, &fd); }},
      {"deleting", [&](const std::string& name) { return host::Delete(name.c_str()); }},
      {"renaming onto",
       [&](const std::string& name) {
         return host::Rename(Path("mine").c_str(), name.c_str(), true);
       }},
  };
  const std::vector<std::pair<std::string, std::string>> names = {
      {Path("theirs"), Path("theirs")},
      {Path("nowhere"), Path("nowhere")},
      {Path("folder") + "/victim", Path("folder")},
      {Path("chain"), Path("theirs")},
  };
  for (const auto& [what, call] : calls) {
    for (const auto& [name, refused] : names) {
      SCOPED_TRACE(std::string(what) + " " + name);
      EXPECT_EQ(call(name), host::Fault::kAccessDenied);
      EXPECT_EQ(host::RefusedLink(), refused);
    }
  }
  EXPECT_EQ(ReadAll(victim), "secret");
  struct stat info;
  EXPECT_NE(stat(Path("private/made").c_str(), &info), 0) << "nothing made where a link leads";
  EXPECT_EQ(ReadAll(Path("mine")), "mine");

  // Followed: the caller's own link, the folder owner's, then any link once
  // the folder is not sticky.
  plant("own", victim, 0);
  ASSERT_EQ(host::CreateFile(Path("own").c_str(), host::CreateMode::kReplace, &fd),
            host::Fault::kNone);
  host::Close(fd);
  EXPECT_EQ(ReadAll(victim), "");
  ASSERT_EQ(chown(directory_.c_str(), other, other), 0);
  ASSERT_EQ(host::CreateReplacement(Path("theirs").c_str(), host::CreateMode::kReplace, &fd),
            host::Fault::kNone);
  uint32_t written = 0;
  host::Write(fd, "new", 3, &written);
  EXPECT_EQ(host::Commit(fd), host::Fault::kNone);
  host::Close(fd);
  EXPECT_EQ(ReadAll(victim), "new");
  ASSERT_EQ(chown(directory_.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);
  ASSERT_EQ(host::Delete(Path("theirs").c_str()), host::Fault::kNone);
  EXPECT_NE(stat(victim.c_str(), &info), 0);
  EXPECT_STREQ(host::RefusedLink(), "");
}

// The folder a name led to when the file was made is the one the commit
// puts it in, whatever the name leads to by then: a folder moved away and
// another (or a link) put in its place meanwhile gets nothing.
TEST_F(ReplacementTest, TheCommitLandsInTheFolderTheNameLedToAtTheCreation) {
  ASSERT_EQ(mkdir(Path("walked").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("elsewhere").c_str(), 0755), 0);
  Put(Path("elsewhere/out"), "kept");
  int fd = -1;
  ASSERT_EQ(host::CreateReplacement(Path("walked/out").c_str(), host::CreateMode::kReplace, &fd),
            host::Fault::kNone);
  ASSERT_EQ(rename(Path("walked").c_str(), Path("moved").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere", Path("walked").c_str()), 0);
  uint32_t written = 0;
  ASSERT_EQ(host::Write(fd, "new bytes", 9, &written), host::Fault::kNone);
  EXPECT_EQ(host::Commit(fd), host::Fault::kNone);
  host::Close(fd);
  EXPECT_EQ(ReadAll(Path("moved/out")), "new bytes");
  EXPECT_EQ(ReadAll(Path("elsewhere/out")), "kept");
  std::remove(Path("moved/out").c_str());
  std::remove(Path("elsewhere/out").c_str());
  for (const char* folder : {"moved", "elsewhere"}) rmdir(Path(folder).c_str());
}

TEST_F(ReplacementTest, AFileThisProcessReadsIsNeverReplaced) {
  Put(Path("nodelist"), "the list");
  ASSERT_EQ(link(Path("nodelist").c_str(), path_.c_str()), 0);
  int reading = -1;
  ASSERT_EQ(host::OpenExisting(Path("nodelist").c_str(), false, &reading), host::Fault::kNone);
  int fd = Replace(host::CreateMode::kReplace, "new bytes");
  EXPECT_EQ(host::Commit(fd), host::Fault::kSharingViolation);
  host::Close(fd);
  host::Close(reading);
  host::Delete(path_.c_str());
  EXPECT_EQ(ReadAll(path_), "the list");
}

// A sync that fails (an I/O error of the disk) leaves the new file waiting,
// and the old one as it was.
TEST_F(ReplacementTest, ACommitWhoseSyncFailsPutsNothingInPlace) {
  Put(path_, "old bytes");
  host::SystemCallsForTests().sync = [](int) {
    errno = EIO;
    return -1;
  };
  int fd = Replace(host::CreateMode::kReplace, "new bytes");
  EXPECT_EQ(host::Commit(fd), host::Fault::kWriteFault);
  EXPECT_EQ(ReadAll(path_), "old bytes");
  host::Close(fd);
  host::Delete(path_.c_str());
  EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
}

// The commit's system calls as they happen, each with what the final name
// held at that moment; every call still goes to the system.
struct CommitRecord {
  host::SystemCalls system;
  std::string final_path;
  ino_t folder = 0;
  std::vector<std::string> calls;

  void Note(const std::string& call) {
    struct stat info;
    calls.push_back(
        call + ", out: " + (stat(final_path.c_str(), &info) == 0 ? ReadAll(final_path) : "none"));
  }
};
CommitRecord* commit_record = nullptr;

int RecordedSync(int fd) {
  struct stat info;
  fstat(fd, &info);
  commit_record->Note(S_ISDIR(info.st_mode)
                          ? (info.st_ino == commit_record->folder ? "sync folder" : "sync other")
                          : "sync file");
  return commit_record->system.sync(fd);
}
int RecordedRename(int from_folder, const char* from, int to_folder, const char* to) {
  commit_record->Note("rename");
  return commit_record->system.rename(from_folder, from, to_folder, to);
}
int RecordedRenameNoReplace(int from_folder, const char* from, int to_folder, const char* to) {
  commit_record->Note("rename");
  return commit_record->system.rename_noreplace(from_folder, from, to_folder, to);
}

// What lets the new file survive a power cut: its bytes reach the disk before
// it takes the name, and the folder's entry after the rename.
TEST_F(ReplacementTest, ACommitSyncsTheFileThenRenamesThenSyncsTheFolder) {
  struct Case {
    host::CreateMode mode;
    const char* old_bytes;  // or null for no old file
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {host::CreateMode::kReplace,
       "old bytes",
       {"sync file, out: old bytes", "rename, out: old bytes", "sync folder, out: new bytes"}},
      {host::CreateMode::kKeepExisting,
       nullptr,
       {"sync file, out: none", "rename, out: none", "sync folder, out: new bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_bytes != nullptr ? "replacing" : "keeping");
    std::remove(path_.c_str());
    if (c.old_bytes != nullptr) Put(path_, c.old_bytes);
    struct stat folder;
    ASSERT_EQ(stat(directory_.c_str(), &folder), 0);
    CommitRecord record{saved_calls_, path_, folder.st_ino, {}};
    commit_record = &record;
    host::SystemCallsForTests().sync = RecordedSync;
    host::SystemCallsForTests().rename = RecordedRename;
    host::SystemCallsForTests().rename_noreplace = RecordedRenameNoReplace;

    int fd = Replace(c.mode, "new bytes");
    bool unchanged = true;
    EXPECT_EQ(host::CommitUnlessSame(fd, &unchanged), host::Fault::kNone);
    EXPECT_FALSE(unchanged);
    host::SystemCallsForTests() = saved_calls_;
    commit_record = nullptr;
    host::Close(fd);
    EXPECT_EQ(record.calls, c.calls);
    EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
  }
}

// Bytes that are the file's own already leave it as it was, and the copy
// dropped is never synced: an unchanged list costs no disk write.
TEST_F(ReplacementTest, ACommitOfTheSameBytesSyncsNothingAndRenamesNothing) {
  Put(path_, "same bytes");
  struct stat before;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  CommitRecord record{saved_calls_, path_, 0, {}};
  commit_record = &record;
  host::SystemCallsForTests().sync = RecordedSync;
  host::SystemCallsForTests().rename = RecordedRename;
  int fd = Replace(host::CreateMode::kReplace, "same bytes");
  bool unchanged = false;
  EXPECT_EQ(host::CommitUnlessSame(fd, &unchanged), host::Fault::kNone);
  host::SystemCallsForTests() = saved_calls_;
  commit_record = nullptr;
  host::Close(fd);
  EXPECT_TRUE(unchanged);
  EXPECT_EQ(record.calls, std::vector<std::string>{});
  struct stat after;
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
}

// A file made to replace one unless the same writes nothing while its bytes
// are the old file's; what it commits is its own bytes however they differ,
// and an old file changed meanwhile by another process is not taken from.
TEST_F(ReplacementTest, AFileReplacedUnlessTheSameIsWrittenOnlyFromItsFirstDifference) {
  std::string old_bytes;
  for (int i = 0; old_bytes.size() < 300 * 1000; ++i)
    old_bytes += "line " + std::to_string(i) + "\r\n";
  std::string late = old_bytes;
  late[250 * 1000] = '#';
  const struct Case {
    const char* what;
    std::string bytes;
    bool old_changed_meanwhile;
  } cases[] = {
      {"the same", old_bytes, false},
      {"unlike near the end", late, false},
      {"unlike at the start", "#" + old_bytes.substr(1), false},
      {"shorter", old_bytes.substr(0, 200 * 1000), false},
      {"longer", old_bytes + "more\r\n", false},
      {"empty", "", false},
      {"the same, the old changed meanwhile", old_bytes, true},
      {"unlike, the old changed meanwhile", late, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(path_, old_bytes);
    struct stat before;
    ASSERT_EQ(stat(path_.c_str(), &before), 0);
    int fd = -1;
    ASSERT_EQ(host::CreateReplacementUnlessSame(path_.c_str(), host::CreateMode::kReplace, &fd),
              host::Fault::kNone);
    // Pieces of every size: small ones that wait, and one past the write-behind.
    const size_t pieces[] = {1, 100, 70 * 1000, 4096};
    size_t at = 0;
    host::Fault written_fault = host::Fault::kNone;
    for (int i = 0; at < c.bytes.size() && written_fault == host::Fault::kNone; ++i) {
      if (c.old_changed_meanwhile && i == 3) std::ofstream(path_, std::ios::app) << "x";
      const size_t piece = std::min(pieces[i % 4], c.bytes.size() - at);
      uint32_t written = 0;
      written_fault = host::Write(fd, c.bytes.data() + at, static_cast<uint32_t>(piece), &written);
      at += piece;
    }
    bool unchanged = false;
    const host::Fault committed = written_fault != host::Fault::kNone
                                      ? written_fault
                                      : host::CommitUnlessSame(fd, &unchanged);
    host::Close(fd);
    if (c.old_changed_meanwhile) {
      EXPECT_EQ(committed, host::Fault::kSharingViolation);
      EXPECT_EQ(ReadAll(path_), old_bytes + "x");
      host::AbandonReplacements();
    } else {
      EXPECT_EQ(committed, host::Fault::kNone);
      EXPECT_EQ(ReadAll(path_), c.bytes);
      struct stat after;
      ASSERT_EQ(stat(path_.c_str(), &after), 0);
      EXPECT_EQ(unchanged, c.bytes == old_bytes);
      EXPECT_EQ(after.st_ino == before.st_ino, c.bytes == old_bytes);
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
  }
}

// While the bytes match, the new file holds none of them.
TEST_F(ReplacementTest, BytesThatMatchTheOldFileAreNotWritten) {
  const std::string bytes(200 * 1000, 'a');
  Put(path_, bytes);
  int fd = -1;
  ASSERT_EQ(host::CreateReplacementUnlessSame(path_.c_str(), host::CreateMode::kReplace, &fd),
            host::Fault::kNone);
  uint32_t written = 0;
  ASSERT_EQ(host::Write(fd, bytes.data(), static_cast<uint32_t>(bytes.size()), &written),
            host::Fault::kNone);
  EXPECT_EQ(written, bytes.size());
  struct stat made;
  ASSERT_EQ(fstat(fd, &made), 0);
  EXPECT_EQ(made.st_size, 0);
  EXPECT_EQ(made.st_blocks, 0);
  bool unchanged = false;
  EXPECT_EQ(host::CommitUnlessSame(fd, &unchanged), host::Fault::kNone);
  EXPECT_TRUE(unchanged);
  host::Close(fd);
}

// The names a stand-in makes for itself: a new file and a second name of the
// old one go with the process; one renamed into place stays, and the old file
// keeps its first name until another file takes it in one step.
TEST_F(ReplacementTest, TemporaryNamesGoWithTheProcessUnlessRenamed) {
  Put(path_, "old bytes");
  int fd = -1;
  ASSERT_EQ(host::CreateTemporary(Path("made").c_str(), &fd), host::Fault::kNone);
  EXPECT_EQ(host::CreateTemporary(Path("made").c_str(), &fd), host::Fault::kFileExists);
  ASSERT_EQ(host::LinkTemporary(path_.c_str(), Path("backup").c_str()), host::Fault::kNone);
  EXPECT_EQ(host::LinkTemporary(Path("missing").c_str(), Path("other").c_str()),
            host::Fault::kFileNotFound);
  host::Close(fd);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"backup", "made", "out"}));
  host::AbandonReplacements();
  EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadAll(path_), "old bytes");

  ASSERT_EQ(host::CreateTemporary(Path("made").c_str(), &fd), host::Fault::kNone);
  uint32_t written = 0;
  host::Write(fd, "new bytes", 9, &written);
  host::Close(fd);
  ASSERT_EQ(host::LinkTemporary(path_.c_str(), Path("backup").c_str()), host::Fault::kNone);
  EXPECT_EQ(host::Rename(Path("made").c_str(), path_.c_str(), true), host::Fault::kNone);
  host::AbandonReplacements();
  EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadAll(path_), "new bytes");
}

// A FIFO (or a device) has nothing to replace: it is written directly, and
// deleting its name never removes it.
TEST_F(ReplacementTest, AFifoIsWrittenDirectlyAndNeverErased) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
  int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int fd = Replace(host::CreateMode::kReplace, "through");
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 7);
  EXPECT_EQ(host::Commit(fd), host::Fault::kNone);
  host::Close(fd);
  close(reader);
  EXPECT_EQ(host::Delete(path_.c_str()), host::Fault::kAccessDenied);
  struct stat info;
  ASSERT_EQ(lstat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Where the disk cannot reserve room, the write-behind stops and every piece
// goes straight to the file, a full disk still told by the write that meets it.
TEST_F(HostFilesTest, WhereNoRoomCanBeReservedTheFileIsWrittenStraight) {
  const host::SystemCalls saved = host::SystemCallsForTests();
  host::SystemCallsForTests().reserve = [](int, int, long, long) {
    errno = EOPNOTSUPP;
    return -1;
  };
  const std::string bytes = Pattern(3000);
  int fd = -1;
  ASSERT_EQ(host::CreateFile(path_.c_str(), host::CreateMode::kReplace, &fd), host::Fault::kNone);
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  size_t done = 0;
  uint32_t written = 0;
  host::Fault fault = host::Fault::kNone;
  while (fault == host::Fault::kNone && done < bytes.size()) {
    fault = host::Write(fd, bytes.data() + done, 128, &written);
    done += written;
    if (fault == host::Fault::kNone) {
      struct stat info;
      ASSERT_EQ(fstat(fd, &info), 0);
      EXPECT_EQ(static_cast<size_t>(info.st_size), done) << "each piece is in the file at once";
    }
  }
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  host::SystemCallsForTests() = saved;
  EXPECT_EQ(fault, host::Fault::kDiskFull);
  EXPECT_EQ(done, 1000u);
  EXPECT_EQ(written, 1000u % 128);
  EXPECT_EQ(host::Close(fd), host::Fault::kNone);
  EXPECT_TRUE(ReadAll(path_) == bytes.substr(0, 1000));
}

// What the native edition asks before it reads: what a name is, what a
// folder holds (links followed, "." and ".." left out), bytes at a place
// without moving the position, and a position moved.
TEST_F(HostFilesTest, QuestionsAboutNamesAndFolders) {
  const std::string folder = Path("lists");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string list = folder + "/NODELIST.003";
  { std::ofstream(list, std::ios::binary) << "0123456789"; }
  ASSERT_EQ(symlink("NODELIST.003", (folder + "/LINK").c_str()), 0);

  host::FileStatus status;
  ASSERT_EQ(host::StatusOf(folder.c_str(), &status), host::Fault::kNone);
  EXPECT_EQ(status.type, host::FileType::kFolder);
  ASSERT_EQ(host::StatusOf((folder + "/LINK").c_str(), &status), host::Fault::kNone);
  EXPECT_EQ(status.type, host::FileType::kRegular);
  EXPECT_EQ(status.size, 10u);
  EXPECT_GT(status.modified_seconds, 0);
  EXPECT_EQ(host::StatusOf((folder + "/missing").c_str(), &status), host::Fault::kFileNotFound);
  EXPECT_EQ(host::StatusOf((folder + "/missing/x").c_str(), &status), host::Fault::kPathNotFound);

  std::vector<std::string> names;
  ASSERT_EQ(host::ListFolder(
                folder.c_str(),
                [](const char* name, void* data) {
                  static_cast<std::vector<std::string>*>(data)->push_back(name);
                },
                &names),
            host::Fault::kNone);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LINK", "NODELIST.003"}));

  int fd = -1;
  ASSERT_EQ(host::OpenExisting(list.c_str(), false, &fd), host::Fault::kNone);
  char bytes[4] = {};
  uint32_t got = 0;
  ASSERT_EQ(host::ReadAt(fd, 6, bytes, sizeof bytes, &got), host::Fault::kNone);
  EXPECT_EQ(std::string(bytes, got), "6789");
  ASSERT_EQ(host::Read(fd, bytes, 2, &got), host::Fault::kNone);
  EXPECT_EQ(std::string(bytes, got), "01") << "reading at a place left the position alone";
  uint64_t at = 0;
  ASSERT_EQ(host::Seek(fd, 5, SEEK_SET, &at), host::Fault::kNone);
  EXPECT_EQ(at, 5u);
  ASSERT_EQ(host::Read(fd, bytes, 2, &got), host::Fault::kNone);
  EXPECT_EQ(std::string(bytes, got), "56") << "what was read ahead before the move is dropped";
  EXPECT_EQ(host::Close(fd), host::Fault::kNone);
}

// A handle that whoever started the program left non-blocking is waited on,
// not failed, and a large read takes all it asks for straight from the pipe.
TEST_F(HostFilesTest, ANonBlockingPipeIsWaitedOn) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
  const std::string bytes = Pattern(60000);
  std::thread writer([&] {
    usleep(50 * 1000);
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
  });
  std::string read_back;
  std::vector<char> buffer(128 * 1024);
  for (;;) {
    uint32_t got = 0;
    ASSERT_EQ(host::Read(ends[0], buffer.data(), static_cast<uint32_t>(buffer.size()), &got),
              host::Fault::kNone);
    if (got == 0) break;
    read_back.append(buffer.data(), got);
  }
  writer.join();
  close(ends[0]);
  EXPECT_TRUE(read_back == bytes);
}

}  // namespace
