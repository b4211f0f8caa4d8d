// The list's bytes through every wrapping it arrives in, the choice of the
// list inside an archive, and the failures, reported and never read past.
#include "list_input/list_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "list_input/list_crc.h"
#include "list_input/testing_files.h"

namespace list_input {
namespace {

using testing_files::Archive;
using testing_files::Gzip;
using testing_files::Member;
using testing_files::RealList;
using testing_files::RealListPath;
using testing_files::WriteFile;
using testing_files::Zip;

const char kByteOrderMark[] = "\xEF\xBB\xBF";

// Everything the reader gives, in pieces of `piece` bytes; stops at a failure.
std::string ReadAll(ListReader& reader, size_t piece, ListStatus* failure) {
  std::string bytes;
  std::vector<char> buffer(piece);
  for (;;) {
    size_t got = 0;
    *failure = reader.Read(buffer.data(), buffer.size(), &got);
    if (!failure->ok() || got == 0) return bytes;
    EXPECT_LE(got, piece);
    bytes.append(buffer.data(), got);
  }
}

class ListReaderTest : public testing_files::TemporaryFolderTest {};

struct Wrapping {
  const char* what;
  std::string bytes;
  bool archive;
  const char* member;  // the member name the reader tells
};

TEST_F(ListReaderTest, EveryWrappingGivesTheListsOwnBytes) {
  const std::string list = RealList("z2daily.067");  // longer than the 64 KB looked at first
  const Wrapping wrappings[] = {
      {"plain", list, false, ""},
      {"plain with a byte-order mark", kByteOrderMark + list, false, ""},
      {"ZIP", Zip({{"Z2DAILY.067", list}}), true, "Z2DAILY.067"},
      {"ZIP, byte-order mark inside", Zip({{"Z2DAILY.067", kByteOrderMark + list}}), true,
       "Z2DAILY.067"},
      {"gzip", Gzip("z2daily.067", list), true, "z2daily.067"},
      {"gzip, byte-order mark inside", Gzip("z2daily.067", kByteOrderMark + list), true,
       "z2daily.067"},
      {"xz", Archive("raw", "xz", {{"z2daily.067", list}}), true, ""},
      {"tar in bzip2", Archive("ustar", "bzip2", {{"lists/Z2DAILY.067", list}}), true,
       "lists/Z2DAILY.067"},
      {"7z", Archive("7zip", "none", {{"Z2DAILY.067", list}}), true, "Z2DAILY.067"},
  };
  // A short list that a format's bidder takes for its own (as mtree) and then
  // cannot parse is plain text all the same.
  const std::string short_list = "Zone,2,Z,P,x\r\nBoss,2:1/1\r\n,1,Point,Here,x\r\n";
  WriteFile(Path("SHORT"), short_list);
  ListReader short_reader;
  ASSERT_TRUE(short_reader.Open(Path("SHORT")).ok());
  EXPECT_FALSE(short_reader.is_archive());
  ListStatus short_failure;
  EXPECT_EQ(ReadAll(short_reader, 4096, &short_failure), short_list);
  for (const Wrapping& wrapping : wrappings) {
    SCOPED_TRACE(wrapping.what);
    // Named like anything else: only the content tells.
    std::string path = Path("NODELIST.TXT");
    WriteFile(path, wrapping.bytes);
    for (size_t piece : {size_t{1000}, size_t{65536}, size_t{1} << 20}) {
      ListReader reader;
      ListStatus opened = reader.Open(path);
      ASSERT_TRUE(opened.ok()) << opened.reason;
      EXPECT_EQ(reader.is_archive(), wrapping.archive);
      EXPECT_EQ(reader.member_name(), wrapping.member);
      ListStatus failure;
      EXPECT_TRUE(ReadAll(reader, piece, &failure) == list) << "piece " << piece;
      EXPECT_TRUE(failure.ok()) << failure.reason;
      size_t got = 1;
      EXPECT_TRUE(reader.Read(&got, 1, &got).ok());
      EXPECT_EQ(got, 0u) << "the end stays the end";
    }
  }
}

TEST_F(ListReaderTest, AWeeklyArchiveAsDistributedHoldsAListThatPassesItsCheck) {
  ListReader reader;
  ASSERT_TRUE(reader.Open(RealListPath("FSXNET.Z50")).ok());
  EXPECT_EQ(reader.member_name(), "FSXNET.050");
  EXPECT_EQ(reader.format_name(), "ZIP");
  ListCrc check;
  uint8_t buffer[4096];
  size_t got;
  while (reader.Read(buffer, sizeof buffer, &got).ok() && got > 0) check.Feed(buffer, got);
  ListCrcResult result = check.Finish();
  EXPECT_EQ(result.verdict, CrcVerdict::kMatches);
  EXPECT_EQ(result.day, 50);
}

struct MemberCase {
  const char* what;
  std::vector<Member> members;
  const char* chosen;  // nullptr: refused
  const char* reason;  // when refused
};

TEST_F(ListReaderTest, TheListInsideAnArchive) {
  const MemberCase cases[] = {
      {"one file, whatever its name", {{"README.TXT", "only"}}, "README.TXT", ""},
      {"the newest day across the year's turn",
       {{"NODELIST.358", "358"},
        {"NODELIST.365", "365"},
        {"FILES.TXT", "files"},
        {"NODELIST.001", "001"},
        {"NODELIST.357", "357"}},
       "NODELIST.001",
       ""},
      {"folders are no members",
       {{"docs/", ""}, {"lists/", ""}, {"lists/FSXNET.100", "100"}},
       "lists/FSXNET.100",
       ""},
      {"several without a day",
       {{"A.TXT", "a"}, {"B.TXT", "b"}},
       nullptr,
       "archive holds several files and none is a nodelist"},
      {"no member", {}, nullptr, "archive holds no file"},
      {"only a folder", {{"lists/", ""}}, nullptr, "archive holds no file"},
  };
  for (const char* format : {"zip", "ustar"})
    for (const MemberCase& c : cases) {
      SCOPED_TRACE(std::string(format) + ": " + c.what);
      std::string path = Path("NODELIST.Z01");
      WriteFile(path, Archive(format, "none", c.members));
      ListReader reader;
      ListStatus opened = reader.Open(path);
      // An empty tar archive is nothing but zeros, and zeros are no archive.
      if (c.members.empty() && std::string(format) == "ustar") {
        EXPECT_EQ(opened.fault, ListFault::kNotAList);
        continue;
      }
      if (c.chosen == nullptr) {
        EXPECT_EQ(opened.fault, ListFault::kNoListMember);
        EXPECT_EQ(opened.reason, c.reason);
        continue;
      }
      ASSERT_TRUE(opened.ok()) << opened.reason;
      EXPECT_EQ(reader.member_name(), c.chosen);
      std::string wanted;
      for (const Member& member : c.members)
        if (member.name == c.chosen) wanted = member.bytes;
      ListStatus failure;
      EXPECT_EQ(ReadAll(reader, 100, &failure), wanted);
    }
}

// Damage is caught wherever the reading meets it, at the open or later, and
// what was read is never taken for the whole list.
TEST_F(ListReaderTest, DamagedArchivesAreReportedWithWhatLibarchiveSaid) {
  std::string list = RealList("tqwnet.233");
  std::string zip = Zip({{"TQWNET.233", list}});
  std::string gzip = Gzip("tqwnet.233", list);
  std::string zip_garbled = zip;
  for (size_t i = 200; i < 260; ++i) zip_garbled[i] = static_cast<char>(zip_garbled[i] ^ 0x5A);
  std::string gzip_garbled = gzip;
  for (size_t i = 100; i < 160; ++i) gzip_garbled[i] = static_cast<char>(gzip_garbled[i] ^ 0x5A);
  struct Case {
    const char* what;
    std::string bytes;
    const char* format;  // named in the reason, by the reader or by libarchive
  };
  const Case cases[] = {
      {"ZIP cut short", zip.substr(0, zip.size() / 2), "ZIP"},
      {"ZIP garbled", zip_garbled, "ZIP"},
      {"gzip cut short", gzip.substr(0, gzip.size() / 2), "gzip"},
      {"gzip garbled", gzip_garbled, "gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Path("list");
    WriteFile(path, c.bytes);
    ListReader reader;
    ListStatus failure = reader.Open(path);
    std::string read;
    if (failure.ok()) read = ReadAll(reader, 65536, &failure);
    ASSERT_EQ(failure.fault, ListFault::kDamagedArchive) << failure.reason;
    EXPECT_EQ(failure.reason.rfind("damaged ", 0), 0u) << failure.reason;
    EXPECT_NE(failure.reason.find(c.format), std::string::npos) << failure.reason;
    EXPECT_EQ(failure.reason.find("unknown error"), std::string::npos)
        << "libarchive's own words are kept";
    EXPECT_NE(read, list);
    size_t got = 1;
    EXPECT_EQ(reader.Read(&got, 1, &got).fault, ListFault::kDamagedArchive) << "a failure is final";
    EXPECT_EQ(got, 0u);
  }
}

// Text is never an archive, however much it looks like one of libarchive's
// text formats: an LF-only list without comments reads like an mtree file.
TEST_F(ListReaderTest, TextIsAPlainList) {
  std::string lf_only;
  for (const char* line :
       {"Zone,1,North_America,Surrey_BC,x", "Region,10,Calif,Los_Angeles,x", "Host,102,Net,City,x",
        ",1,Node,Place,x", "/set type=file", "x type=dir"})
    lf_only += std::string(line) + "\n";
  WriteFile(Path("x"), lf_only);
  ListReader reader;
  ASSERT_TRUE(reader.Open(Path("x")).ok());
  EXPECT_FALSE(reader.is_archive());
  ListStatus failure;
  EXPECT_EQ(ReadAll(reader, 4096, &failure), lf_only);
}

// The quick check that spares loading libarchive: it may say "plain" only
// where libarchive's probe would find plain text too. Every wrapping in the
// table above must be refused by it, and a list as distributed taken.
TEST(PlainlyAListTest, OnlyTextThatOpensAsAListDoes) {
  std::string tar_header = ";" + std::string(511, ' ');
  tar_header.replace(148, 8, "0012345 ");
  const struct {
    const char* what;
    std::string bytes;
    bool plain;
  } cases[] = {
      {"a list", ";A FidoNet Nodelist\r\nZone,1,Z,P,x\r\n\x1a", true},
      {"after a byte-order mark", std::string(kByteOrderMark) + ";A\r\n", true},
      {"a tab and a form feed are text", ";A\tB\f\r\n", true},
      {"no comment first", "Zone,1,Z,P,x\r\n", false},
      {"a zero byte", std::string(";A\r\n\0", 5), false},
      {"another control byte", ";A\x01\r\n", false},
      {"an LHA method where LHA keeps it", ";A-lh5-\r\n", false},
      {"a tar checksum at 148", tar_header, false},
      {"empty", "", false},
      {"a byte-order mark alone", kByteOrderMark, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlainlyAList(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.plain)
        << c.what;
  for (const std::string& wrapped :
       {Zip({{"NODELIST.067", ";A\r\n"}}), Gzip("NODELIST.067", ";A\r\n"),
        Archive("7zip", "none", {{"NODELIST.067", ";A\r\n"}}),
        Archive("ustar", "none", {{";A FidoNet Nodelist", ";A\r\n"}})})
    EXPECT_FALSE(PlainlyAList(reinterpret_cast<const uint8_t*>(wrapped.data()), wrapped.size()));
}

// ARC and ARJ archives as their own archivers make them, read through
// whichever archiver is on the PATH.
TEST_F(ListReaderTest, ArcAndArjArchivesThroughTheirArchivers) {
  const std::string list = RealList("tqwnet.233");
  WriteFile(Path("NODELIST.233"), list);
  WriteFile(Path("NODELIST.226"), "older\r\n");
  WriteFile(Path("README.TXT"), "read me\r\n");
  struct Case {
    const char* what;
    const char* command;  // run in the test's folder
    const char* archive;
  };
  const Case cases[] = {
      {"ARC", "arc a NODELIST.A33 NODELIST.233", "NODELIST.A33"},
      {"ARC of several files", "arc a SEVERAL.ARC README.TXT NODELIST.226 NODELIST.233",
       "SEVERAL.ARC"},
      {"ARJ", "arj a -y NODELIST.J33 NODELIST.233", "NODELIST.J33"},
      {"ARJ of several files", "arj a -y SEVERAL.ARJ README.TXT NODELIST.233 NODELIST.226",
       "SEVERAL.ARJ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string command = "cd '" + folder_ + "' && " + c.command + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << command << " (tools/install-deps installs the archivers)";
    ListReader reader;
    ListStatus opened = reader.Open(Path(c.archive));
    ASSERT_TRUE(opened.ok()) << opened.reason;
    EXPECT_TRUE(reader.is_archive());
    EXPECT_EQ(reader.member_name(), "NODELIST.233");
    ListStatus failure;
    EXPECT_TRUE(ReadAll(reader, 1000, &failure) == list);
    EXPECT_TRUE(failure.ok()) << failure.reason;
  }
  // Cut short: what the archiver gives falls short of the size the archive states.
  const std::string arc = testing_files::ReadFile(Path("NODELIST.A33"));
  WriteFile(Path("CUT.A33"), arc.substr(0, arc.size() / 2));
  ListReader cut;
  ListStatus failure = cut.Open(Path("CUT.A33"));
  if (failure.ok()) ReadAll(cut, 4096, &failure);
  EXPECT_EQ(failure.fault, ListFault::kDamagedArchive);
  EXPECT_EQ(failure.reason.rfind("damaged ARC archive: ", 0), 0u) << failure.reason;
  // Without any archiver, the packages to install.
  const char* path = std::getenv("PATH");
  const std::string saved = path != nullptr ? path : "";
  setenv("PATH", folder_.c_str(), 1);
  ListReader none;
  ListStatus without = none.Open(Path("NODELIST.J33"));
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(without.fault, ListFault::kNoArchiver);
  EXPECT_EQ(without.reason, "an ARJ archive: install arj or unar to read it");
}

TEST_F(ListReaderTest, NamesThatCannotBeOpened) {
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  struct Case {
    std::string path;
    int error;
    const char* reason;
  };
  const Case cases[] = {
      {Path("missing"), ENOENT, "no such file or directory"},
      {Path("folder"), EISDIR, "is a directory"},
      {Path("missing/list"), ENOENT, "no such file or directory"},
  };
  for (const Case& c : cases) {
    ListReader reader;
    ListStatus opened = reader.Open(c.path);
    EXPECT_EQ(opened.fault, ListFault::kCannotOpen) << c.path;
    EXPECT_EQ(opened.system_error, c.error) << c.path;
    EXPECT_EQ(opened.reason, c.reason) << c.path;
  }
}

TEST_F(ListReaderTest, AFifoWithoutAWriterOpensAtOnceAndIsEmpty) {
  std::string path = Path("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  ListReader reader;
  ASSERT_TRUE(reader.Open(path).ok());
  ListStatus failure;
  EXPECT_EQ(ReadAll(reader, 100, &failure), "");
  EXPECT_TRUE(failure.ok());
}

// Standard input is a pipe here: nothing can be read twice.
class StandardInputTest : public ListReaderTest {
 protected:
  void SetUp() override {
    ListReaderTest::SetUp();
    // A reader that gives up early closes the pipe on the writer.
    signal(SIGPIPE, SIG_IGN);
    saved_stdin_ = dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin_, 0);
  }
  void TearDown() override {
    EndPipe();
    close(saved_stdin_);
    ListReaderTest::TearDown();
  }
  // Standard input back as it was; the writer ends even if not all was read.
  void EndPipe() {
    dup2(saved_stdin_, STDIN_FILENO);
    if (writer_.joinable()) writer_.join();
  }
  // Standard input becomes a pipe that `bytes` are written into, in pieces.
  void PipeIn(std::string bytes) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
    close(ends[0]);
    writer_ = std::thread([bytes = std::move(bytes), fd = ends[1]] {
      for (size_t at = 0; at < bytes.size();) {
        ssize_t wrote = write(fd, bytes.data() + at, std::min<size_t>(bytes.size() - at, 3000));
        if (wrote <= 0) break;
        at += static_cast<size_t>(wrote);
      }
      close(fd);
    });
  }

  int saved_stdin_ = -1;
  std::thread writer_;
};

TEST_F(StandardInputTest, AnyWrappingThroughAPipe) {
  // Large enough that even compressed it runs past the bytes looked at first.
  const std::string list = RealList("nodelist.003");
  const Wrapping wrappings[] = {
      {"plain", list, false, ""},
      {"plain with a byte-order mark", kByteOrderMark + list, false, ""},
      {"gzip", Gzip("nodelist.003", list), true, "nodelist.003"},
      {"ZIP among other files",
       Zip({{"README", "not the list"}, {"NODELIST.360", "older"}, {"NODELIST.003", list}}), true,
       "NODELIST.003"},
  };
  for (const Wrapping& wrapping : wrappings) {
    SCOPED_TRACE(wrapping.what);
    ASSERT_GT(wrapping.bytes.size(), 64u * 1024);
    PipeIn(wrapping.bytes);
    ListReader reader;
    ListStatus opened = reader.Open("-");
    ASSERT_TRUE(opened.ok()) << opened.reason;
    EXPECT_EQ(reader.is_archive(), wrapping.archive);
    EXPECT_EQ(reader.member_name(), wrapping.member);
    ListStatus failure;
    EXPECT_TRUE(ReadAll(reader, 65536, &failure) == list);
    EXPECT_TRUE(failure.ok()) << failure.reason;
    reader.Close();
    EndPipe();
  }
}

}  // namespace
}  // namespace list_input
