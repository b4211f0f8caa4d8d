// The one text layer as each edition drives it: this file is built once
// for every target and the native edition, over its real adapters (and
// stand-in) and the in-memory host, and each test asks the edition it runs on.
#include "runtime/common/text_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/testing/memory_host.h"
#include "runtime/runtime.h"

namespace {

using Lines = std::vector<std::string>;
using memory::Operation;

std::string Rep(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// What the target this program was built for does, stated here: read from the
// policy table under test, a wrong entry would pass its own test.
// The native edition keeps Windows' rules for text files with its own
// numbers: this system's error numbers and a buffer that reads at the speed of
// the machine.
struct EditionFacts {
  uint32_t buffer_size;
  int name_limit;
  MisuseCodes misuse;
  int access_denied;
};
bool BuiltFor(const std::string& target) { return target == GRENLIX_TEST_EDITION; }
const EditionFacts& Facts() {
  static const EditionFacts dos = {128, 79, {102, 103, 104, 105}, 5};
  static const EditionFacts os2 = {128, 255, {102, 103, 104, 105}, 5};
  static const EditionFacts win32 = {32760, 255, {206, 6, 6, 6}, 5};
  static const EditionFacts native = {128 * 1024, 255, {2, 9, 9, 9}, 13};
  return BuiltFor("dos") ? dos : BuiltFor("os2") ? os2 : BuiltFor("native") ? native : win32;
}
// Windows' rules: LF ends a line too, the end mark ends the input only after
// a line end, the state is cleared at each operation, a disk file collects a
// whole buffer, the console is written at once. The native edition keeps them.
bool Windows() { return BuiltFor("win32") || BuiltFor("native"); }
bool Dos() { return BuiltFor("dos"); }
bool Sticky() { return !Windows(); }
uint32_t Capacity() { return Facts().buffer_size; }

// A started target over a world of its own.
class TextFiles : public testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { text_layer::ClearResult(); }

  void Start() {
    memory::Use(world_);
    text_layer::ClearResult();
    char program[] = "grenlix";
    char* argv[] = {program, nullptr};
    StartUp(1, argv);
    text_layer::SetIOCheck(false);
  }

  void Put(const std::string& name, const std::string& bytes,
           memory::FileKind kind = memory::FileKind::kRegular) {
    world_.files[name] = memory::File{bytes, false, kind};
  }
  void Fail(Operation operation, host::Fault fault, int64_t after_now = 1) {
    world_.failures.push_back(
        {operation, world_.counts[static_cast<int>(operation)] + after_now, fault});
  }
  void OpenRead(TextFile& file, const std::string& name) {
    AssignName(file, ShortText(name));
    OpenForReading(file);
  }
  void Create(TextFile& file, const std::string& name) {
    AssignName(file, ShortText(name));
    CreateForWriting(file);
  }
  void Write(TextFile& file, const std::string& text) {
    text_layer::Write(ThisEditionFiles(), file, text.data(), static_cast<uint32_t>(text.size()));
  }
  std::string Line(TextFile& file) { return std::string(ReadLine(file).View()); }
  std::string WholeLine(TextFile& file) {
    std::string line;
    ReadWholeLine(
        file,
        [](void* context, const char* bytes, uint32_t size) {
          static_cast<std::string*>(context)->append(bytes, size);
        },
        &line);
    return line;
  }
  // Reads while AtEnd is false, as the extraction run does.
  Lines ReadAll(TextFile& file) {
    Lines lines;
    for (int guard = 0; guard < 100000 && !AtEnd(file); ++guard) lines.push_back(Line(file));
    return lines;
  }
  // The sizes of the writes of the file whose name starts with `name`.
  // Whether `written` is the file `name` or the new file that waits to take
  // its name: beside it (NAME.grenlix-1.tmp), or under a name that DOS made
  // (G*.TMP).
  static bool WaitsFor(const std::string& written, const std::string& name) {
    const bool made =
        written.size() == 12 && written[0] == 'G' && written.compare(8, 4, ".TMP") == 0;
    return written.rfind(name, 0) == 0 || made;
  }
  std::vector<uint32_t> WritesTo(const std::string& name) const {
    std::vector<uint32_t> sizes;
    for (const auto& call : world_.CallsOf(Operation::kWrite)) {
      if (WaitsFor(call.name, name)) sizes.push_back(call.size);
    }
    return sizes;
  }
  const std::string& Waiting(const std::string& name) const {
    for (const std::string& file : world_.Names()) {
      if (file != name && WaitsFor(file, name)) return world_.Bytes(file);
    }
    return world_.Bytes(name + ".grenlix-1.tmp");
  }

  memory::World world_;
};

// ---------------------------------------------------------------------------
// Reading: one table of byte inputs, the lines each edition reads from them
// while AtEnd is false, for every way the platform may hand the bytes over.

// The native edition reads as Windows does, but for a Ctrl-Z inside a line,
// which is text there: where that makes a difference, its own lines.
struct ReadCase {
  std::string what;
  std::string bytes;
  Lines dos_os2;
  Lines windows;
  std::optional<Lines> native = std::nullopt;
};

Lines RepeatLine(const std::string& line, int times) {
  return Lines(static_cast<size_t>(times), line);
}
Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<ReadCase> ReadCases() {
  const std::string x255(255, 'x');
  const std::string lf_lines = Rep("abcdefghi\n", 100);
  std::vector<ReadCase> cases = {
      {"empty file", "", {}, {}},
      {"CR LF lines and an end mark",
       "Zone,1\r\nHost,2\r\n\x1a",
       {"Zone,1", "Host,2"},
       {"Zone,1", "Host,2"}},
      {"CR LF lines, no end mark",
       "Zone,1\r\nHost,2\r\n",
       {"Zone,1", "Host,2"},
       {"Zone,1", "Host,2"}},
      {"no final line end", "Zone,1\r\nHost,2", {"Zone,1", "Host,2"}, {"Zone,1", "Host,2"}},
      {"one empty line", "\r\n", {""}, {""}},
      {"empty lines between", "a\r\n\r\n\r\nb\r\n", {"a", "", "", "b"}, {"a", "", "", "b"}},
      {"lone CR", "ab\rcd\r\n", {"ab", "cd"}, {"ab", "cd"}},
      {"CR at the very end", "ab\r", {"ab"}, {"ab"}},
      {"CR CR LF", "ab\r\r\ncd\r\n", {"ab", "", "cd"}, {"ab", "", "cd"}},
      {"LF only", "ab\ncd\nef\n", {"ab\ncd\nef\n"}, {"ab", "cd", "ef"}},
      {"LF only, longer than a line",
       lf_lines,
       {lf_lines.substr(0, 255)},
       RepeatLine("abcdefghi", 100)},
      {"two LFs", "ab\n\ncd\r\n", {"ab\n\ncd"}, {"ab", "", "cd"}},
      {"LF CR", "ab\n\rcd", {"ab\n", "cd"}, {"ab", "", "cd"}},
      {"LF then end mark",
       "ab\n\x1a"
       "cd\r\n",
       {"ab\n"},
       {"ab"}},
      {"end mark after a line end",
       "ab\r\n\x1a"
       "cd\r\nef\r\n",
       {"ab"},
       {"ab"}},
      {"end mark after a lone CR",
       "ab\r\x1a"
       "cd\r\n",
       {"ab"},
       {"ab"}},
      {"end mark inside a line",
       "ab\r\ncd\x1a"
       "ef\r\ngh\r\n",
       {"ab", "cd"},
       {"ab", "cd", "gh"},
       Lines{"ab",
             "cd\x1a"
             "ef",
             "gh"}},
      {"two end marks inside a line",
       "ab\x1a"
       "cd\x1a"
       "ef\r\ngh\r\n",
       {"ab"},
       {"ab"},
       Lines{"ab\x1a"
             "cd\x1a"
             "ef",
             "gh"}},
      {"end mark just before a line end",
       "ab\x1a\r\ncd\r\n",
       {"ab"},
       {"ab", "cd"},
       Lines{"ab\x1a", "cd"}},
      {"end mark as first byte",
       "\x1a"
       "ab\r\ncd\r\n",
       {},
       {"\x1a", "cd"},
       Lines{}},
      {"end mark alone", "\x1a", {}, {"\x1a"}, Lines{}},
      {"end mark first, then a line end", "\x1a\r\nab\r\n", {}, {"\x1a", "ab"}, Lines{}},
      {"bytes are text",
       std::string("a\tb\0c\xff\x7f\x1b\r\n", 10),
       {std::string("a\tb\0c\xff\x7f\x1b", 8)},
       {std::string("a\tb\0c\xff\x7f\x1b", 8)}},
      {"line of 255", x255 + "\r\nnext\r\n", {x255, "next"}, {x255, "next"}},
      {"line of 256", x255 + "y\r\nnext\r\n", {x255, "next"}, {x255, "next"}},
      {"line of 300", x255 + Rep("y", 45) + "\r\nnext\r\n", {x255, "next"}, {x255, "next"}},
      {"line of 300, no line end", x255 + Rep("y", 45), {x255}, {x255}},
      {"line of 256 ending in LF", x255 + "y\nnext\n", {x255}, {x255, "next"}},
      {"end mark in the cut-off rest",
       x255 + Rep("y", 25) +
           "\x1a"
           "yy\r\nmore\r\n",
       {x255},
       {x255},
       Lines{x255, "more"}},
      {"end mark right after 255",
       x255 + "\x1a"
              "more\r\n",
       {x255},
       {x255}},
  };

  // Sizes that are whole multiples of the buffer capacities, and line ends
  // that straddle a refill.
  const std::string eight = "abcdef\r\n";
  cases.push_back({"128 bytes ending in a line end", Rep(eight, 16), RepeatLine("abcdef", 16),
                   RepeatLine("abcdef", 16)});
  cases.push_back({"128 bytes, no final line end", Rep(eight, 15) + "abcdefgh",
                   Join(RepeatLine("abcdef", 15), {"abcdefgh"}),
                   Join(RepeatLine("abcdef", 15), {"abcdefgh"})});
  cases.push_back({"256 bytes and an end mark", Rep(eight, 32) + "\x1a", RepeatLine("abcdef", 32),
                   RepeatLine("abcdef", 32)});
  cases.push_back({"CR LF across 128",
                   std::string(127, 'a') + "\r\nnext\r\n",
                   {std::string(127, 'a'), "next"},
                   {std::string(127, 'a'), "next"}});
  cases.push_back({"CR at 128, end mark at 129",
                   std::string(127, 'a') + "\r\x1a"
                                           "more\r\n",
                   {std::string(127, 'a')},
                   {std::string(127, 'a')}});
  cases.push_back({"end mark opens the second block",
                   std::string(126, 'a') + "\r\n\x1a"
                                           "x",
                   {std::string(126, 'a')},
                   {std::string(126, 'a')}});
  cases.push_back({"32760 bytes ending in a line end", Rep(eight, 4095), RepeatLine("abcdef", 4095),
                   RepeatLine("abcdef", 4095)});
  cases.push_back({"32760 bytes, no final line end", Rep(eight, 4094) + "abcdefgh",
                   Join(RepeatLine("abcdef", 4094), {"abcdefgh"}),
                   Join(RepeatLine("abcdef", 4094), {"abcdefgh"})});
  cases.push_back({"CR LF across 32760", Rep(eight, 4094) + "abcdefg\r\nlast",
                   Join(RepeatLine("abcdef", 4094), {"abcdefg", "last"}),
                   Join(RepeatLine("abcdef", 4094), {"abcdefg", "last"})});
  cases.push_back({"LF at 32760, CR after it", Rep(eight, 4094) + "abcdefg\n\rlast",
                   Join(RepeatLine("abcdef", 4094), {"abcdefg\n", "last"}),
                   Join(RepeatLine("abcdef", 4094), {"abcdefg", "", "last"})});
  cases.push_back({"end mark at 32761",
                   Rep(eight, 4095) + "\x1a"
                                      "after\r\n",
                   RepeatLine("abcdef", 4095), RepeatLine("abcdef", 4095)});
  return cases;
}

// Piece 0: the platform fills the whole buffer; 1: one byte per read call;
// 7: short reads that end anywhere in a line.
class ReadingTable : public TextFiles, public testing::WithParamInterface<uint32_t> {};

TEST_P(ReadingTable, LinesAndEnd) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.what);
    world_ = memory::World();
    Start();
    world_.read_piece = GetParam();
    Put("NODELIST.TXT", c.bytes);
    TextFile file;
    OpenRead(file, "NODELIST.TXT");
    ASSERT_EQ(TakeIOResult(), 0);

    EXPECT_EQ(ReadAll(file), BuiltFor("native") && c.native ? *c.native
                             : Windows()                    ? c.windows
                                                            : c.dos_os2);
    // Past the end nothing more is read: at the physical end on every edition,
    // in front of the end mark on DOS and OS/2.
    if (!Windows() || c.bytes.find('\x1a') == std::string::npos) {
      EXPECT_EQ(Line(file), "");
    }
    EXPECT_TRUE(AtEnd(file));
    EXPECT_EQ(TakeIOResult(), 0);
    EXPECT_FALSE(file.ReadFailed());
    // The platform is asked for a whole buffer each time.
    for (const auto& call : world_.CallsOf(Operation::kRead)) EXPECT_EQ(call.size, Capacity());
    CloseFile(file);
    EXPECT_EQ(TakeIOResult(), 0);

    // Read whole, the same lines: each begins with ReadLine's text, and is
    // longer only where a line is longer than 255.
    OpenRead(file, "NODELIST.TXT");
    Lines whole;
    for (int guard = 0; guard < 100000 && !AtEnd(file); ++guard) whole.push_back(WholeLine(file));
    Lines cut;
    for (const std::string& line : whole) cut.push_back(line.substr(0, kShortTextCapacity));
    EXPECT_EQ(cut, BuiltFor("native") && c.native ? *c.native : Windows() ? c.windows : c.dos_os2);
    EXPECT_EQ(TakeIOResult(), 0);
    CloseFile(file);
  }
}

// A line of any length is read whole, across refills, where the buffer's
// read pieces end anywhere in it; the next line is read as it starts.
TEST_P(ReadingTable, LongLinesWhole) {
  Start();
  world_.read_piece = GetParam();
  const std::string longest(70000, 'x');
  const std::string middle = std::string(300, 'a') + "," + std::string(300, 'b');
  Put("NODELIST.TXT", longest + "\r\n" + middle + "\r\nshort\r\n");
  TextFile file;
  OpenRead(file, "NODELIST.TXT");
  EXPECT_EQ(WholeLine(file), longest);
  EXPECT_EQ(WholeLine(file), middle);
  EXPECT_EQ(Line(file), "short");
  EXPECT_TRUE(AtEnd(file));
  EXPECT_EQ(TakeIOResult(), 0);
  CloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Pieces, ReadingTable, testing::Values(0u, 1u, 7u));

// ---------------------------------------------------------------------------
// Opening, naming and misuse

TEST_F(TextFiles, RefusedOpeningsStoreThePlatformCode) {
  TextFile file;
  OpenRead(file, "missing.txt");
  EXPECT_EQ(file.State(), FileState::kClosed);
  EXPECT_EQ(TakeIOResult(), 2);
  EXPECT_EQ(TakeIOResult(), 0);

  Fail(Operation::kCreate, host::Fault::kAccessDenied);
  Create(file, "locked.txt");
  EXPECT_EQ(file.State(), FileState::kClosed);
  EXPECT_EQ(TakeIOResult(), Facts().access_denied);
  EXPECT_EQ(world_.Names(), Lines{});

  // A record that was open is closed first, and stays closed when the new
  // opening is refused.
  Put("in.txt", "one\r\n");
  OpenRead(file, "in.txt");
  ASSERT_EQ(file.State(), FileState::kReading);
  Fail(Operation::kOpen, host::Fault::kAccessDenied);
  OpenForReading(file);
  EXPECT_EQ(file.State(), FileState::kClosed);
  EXPECT_EQ(TakeIOResult(), Facts().access_denied);
  EXPECT_EQ(world_.CallsOf(Operation::kClose).size(), 1u);
}

TEST_F(TextFiles, NameGoesToThePlatformCutToTheTargetsLimit) {
  const std::string long_name = "C:\\NODES\\" + std::string(291, 'N');  // 300 characters
  const std::string kept = long_name.substr(0, static_cast<size_t>(Facts().name_limit));
  Put(kept, "kept\r\n");
  TextFile file;
  OpenRead(file, long_name);
  ASSERT_EQ(TakeIOResult(), 0);
  EXPECT_EQ(world_.CallsOf(Operation::kOpen).back().name, kept);
  EXPECT_EQ(ReadAll(file), Lines{"kept"});
  CloseFile(file);

  // A zero byte ends the name.
  Put("AB", "");
  OpenRead(file, std::string("AB\0CD", 5));
  EXPECT_EQ(TakeIOResult(), 0);
  CloseFile(file);

  // Erasing uses the same name.
  AssignName(file, ShortText(long_name));
  EraseFile(file);
  EXPECT_EQ(TakeIOResult(), 0);
  EXPECT_EQ(world_.files.count(kept), 0u);
}

TEST_F(TextFiles, MisuseCodes) {
  const MisuseCodes& misuse = Facts().misuse;
  TextFile never_named;
  OpenForReading(never_named);
  EXPECT_EQ(TakeIOResult(), misuse.never_named);
  EXPECT_EQ(never_named.State(), FileState::kClosed);

  TextFile file;
  AssignName(file, "x.txt");
  CloseFile(file);
  EXPECT_EQ(TakeIOResult(), misuse.not_open);
  EXPECT_EQ(Line(file), "");
  EXPECT_EQ(TakeIOResult(), misuse.not_reading);
  Write(file, "a");
  EXPECT_EQ(TakeIOResult(), misuse.not_writing);

  Create(file, "x.txt");
  Line(file);
  EXPECT_EQ(TakeIOResult(), misuse.not_reading);
  CloseFile(file);
  CloseFile(file);  // the second time the file is no longer open
  EXPECT_EQ(TakeIOResult(), misuse.not_open);

  Put("in.txt", "abc\r\n");
  OpenRead(file, "in.txt");
  Write(file, "a");
  EXPECT_EQ(TakeIOResult(), misuse.not_writing);
  CloseFile(file);
  EXPECT_EQ(TakeIOResult(), 0);
  EXPECT_TRUE(world_.CallsOf(Operation::kWrite).empty());
}

TEST_F(TextFiles, ErasingAMissingFileStoresFileNotFound) {
  TextFile file;
  AssignName(file, "gone.txt");
  EraseFile(file);
  EXPECT_EQ(file.State(), FileState::kClosed);
  EXPECT_EQ(TakeIOResult(), 2);
  EXPECT_EQ(TakeIOResult(), 0);
}

TEST_F(TextFiles, EmptyNameOpensTheStandardHandlesOnDosAndOs2) {
  if (Windows()) GTEST_SKIP() << "DOS and OS/2 only";
  Put(memory::kStandardInput, "typed\r\n");
  TextFile in, out;
  OpenRead(in, "");
  Create(out, "");
  EXPECT_EQ(TakeIOResult(), 0);
  EXPECT_TRUE(world_.CallsOf(Operation::kOpen).empty());
  EXPECT_EQ(ReadAll(in), Lines{"typed"});
  Write(out, "shown");
  CloseFile(out);
  CloseFile(in);
  EXPECT_EQ(world_.Bytes(memory::kStandardOutput), "shown");
  EXPECT_TRUE(world_.CallsOf(Operation::kClose).empty());  // the standard handles stay open
  EXPECT_EQ(TakeIOResult(), 0);
}

// ---------------------------------------------------------------------------
// A created file takes its name at its commit

TEST_F(TextFiles, ACreatedFileTakesItsNameAtTheCommit) {
  Put("out.txt", "old contents\r\n");
  TextFile file;
  Create(file, "out.txt");
  Write(file, "Zone 1 Some Zone");
  WriteLineEnd(file);
  Write(file, "");
  WriteChar(file, 'x');
  WriteLineEnd(file);
  Write(file, "tail");
  EXPECT_EQ(world_.Bytes("out.txt"), "old contents\r\n");
  CommitFile(file);
  EXPECT_EQ(TakeIOResult(), 0);
  EXPECT_EQ(world_.Bytes("out.txt"), "Zone 1 Some Zone\r\nx\r\ntail");  // no end mark is added
  CloseFile(file);
  EXPECT_EQ(TakeIOResult(), 0);
  EXPECT_FALSE(file.WriteFailed());
  EXPECT_EQ(world_.Names(), Lines{"out.txt"});

  // Closed without a commit and erased: the old file stays, the new one goes.
  Create(file, "out.txt");
  Write(file, "dropped");
  CloseFile(file);
  EraseFile(file);
  EXPECT_EQ(TakeIOResult(), 0);
  EXPECT_EQ(world_.Names(), Lines{"out.txt"});
  EXPECT_EQ(world_.Bytes("out.txt"), "Zone 1 Some Zone\r\nx\r\ntail");
}

// A file closed without its commit leaves its handle to the next file
// opened, whose commit must put that file in place and no other.
TEST_F(TextFiles, AFileClosedUncommittedIsNotTheNextFilesCommit) {
  Put("old.txt", "old");
  TextFile dropped, kept;
  Create(dropped, "old.txt");
  Write(dropped, "dropped");
  CloseFile(dropped);
  Create(kept, "new.txt");
  Write(kept, "kept");
  CommitFile(kept);
  CloseFile(kept);
  EXPECT_EQ(TakeIOResult(), 0);
  EXPECT_EQ(world_.Bytes("new.txt"), "kept");
  EXPECT_EQ(world_.Bytes("old.txt"), "old");
  EraseFile(dropped);
  EXPECT_EQ(TakeIOResult(), 0);
  EXPECT_EQ(world_.Names(), (Lines{"new.txt", "old.txt"}));
}

// A file created where the name must stay free: every edition stores the
// same code when it is taken, at the creation and at the commit.
TEST_F(TextFiles, ANameThatMustStayFreeIsNeverTaken) {
  Put("out.txt", "theirs");
  TextFile file;
  AssignName(file, "out.txt");
  CreateNewForWriting(file);
  EXPECT_EQ(TakeIOResult(), kNameTaken);
  EXPECT_EQ(file.State(), FileState::kClosed);

  AssignName(file, "new.txt");
  CreateNewForWriting(file);
  ASSERT_EQ(TakeIOResult(), 0);
  Write(file, "mine");
  Put("new.txt", "theirs, made meanwhile");
  CommitFile(file);
  EXPECT_EQ(TakeIOResult(), kNameTaken);
  CloseFile(file);
  EraseFile(file);
  EXPECT_EQ(world_.Bytes("new.txt"), "theirs, made meanwhile");
  EXPECT_EQ(world_.Names(), (Lines{"new.txt", "out.txt"}));
}

// ---------------------------------------------------------------------------
// Failures and the error state

// A read that fails part-way: the line holds what came before the failure,
// the code is stored, and the input ends.
TEST_F(TextFiles, FailedReadEndsTheInput) {
  Put("in.txt", "one\r\ntwo\r\nthree\r\n");
  world_.read_piece = 7;  // "one\r\ntw", then the read that fails
  TextFile file;
  OpenRead(file, "in.txt");
  Fail(Operation::kRead, host::Fault::kReadFault, 2);
  ASSERT_FALSE(AtEnd(file));
  EXPECT_EQ(Line(file), "one");
  EXPECT_FALSE(AtEnd(file));
  EXPECT_FALSE(file.ReadFailed());
  EXPECT_EQ(Line(file), "tw");
  EXPECT_TRUE(file.ReadFailed());
  if (Sticky()) {
    EXPECT_TRUE(AtEnd(file));  // while the code waits to be taken
    EXPECT_EQ(Line(file), "");
    EXPECT_NE(TakeIOResult(), 0);
    EXPECT_EQ(TakeIOResult(), 0);
  } else {
    EXPECT_NE(TakeIOResult(), 0);
    EXPECT_TRUE(AtEnd(file));  // for good, although the state was cleared
    EXPECT_TRUE(AtEnd(file));
  }
  CloseFile(file);
  TakeIOResult();

  // A new opening starts without the failure.
  OpenRead(file, "in.txt");
  EXPECT_FALSE(file.ReadFailed());
  EXPECT_EQ(ReadAll(file), (Lines{"one", "two", "three"}));
  CloseFile(file);
  EXPECT_EQ(TakeIOResult(), 0);
}

// DOS and OS/2 keep a failure until it is taken; meanwhile reads and writes
// of every file do nothing and AtEnd is true.
TEST_F(TextFiles, StickyErrorBlocksReadsAndWritesUntilTaken) {
  if (!Sticky()) GTEST_SKIP() << "Windows and the native edition clear the state at each operation";
  Put("in.txt", "one\r\ntwo\r\n");
  Put("CON", "", memory::FileKind::kDevice);
  Put("other.txt", "x\r\n");
  Put("old.txt", "");
  TextFile in, con, other, missing, old;
  OpenRead(in, "in.txt");
  Create(con, "CON");
  ASSERT_TRUE(con.LineFlush());
  ASSERT_EQ(TakeIOResult(), 0);

  OpenRead(missing, "missing.txt");
  ASSERT_EQ(text_layer::PeekResult(), 2);

  EXPECT_TRUE(AtEnd(in));
  EXPECT_EQ(Line(in), "");
  Write(con, "lost");
  WriteLineEnd(con);
  EXPECT_TRUE(WritesTo("CON").empty());  // no line flush either

  // Openings, closings and erasing are carried out; their success leaves the code.
  OpenRead(other, "other.txt");
  EXPECT_EQ(other.State(), FileState::kReading);
  CloseFile(other);
  EXPECT_EQ(other.State(), FileState::kClosed);
  AssignName(old, "old.txt");
  EraseFile(old);
  EXPECT_EQ(world_.files.count("old.txt"), 0u);
  EXPECT_EQ(TakeIOResult(), 2);
  EXPECT_EQ(TakeIOResult(), 0);

  // Nothing was passed or kept meanwhile.
  EXPECT_EQ(ReadAll(in), (Lines{"one", "two"}));
  Write(con, "kept");
  WriteLineEnd(con);
  EXPECT_EQ(WritesTo("CON"), std::vector<uint32_t>{6});
  CloseFile(in);
  CloseFile(con);
  EXPECT_EQ(TakeIOResult(), 0);
}

TEST_F(TextFiles, WindowsClearsTheStateAtEachOperationButErase) {
  if (Sticky()) GTEST_SKIP() << "DOS and OS/2 keep the state until it is taken";
  Put("in.txt", "one\r\ntwo\r\n");
  Put("old.txt", "");
  TextFile in, out, missing, old;
  OpenRead(in, "in.txt");
  Create(out, "out.txt");
  auto fail = [&] {
    OpenRead(missing, "missing.txt");
    ASSERT_EQ(text_layer::PeekResult(), 2);
  };

  fail();
  AssignName(old, "old.txt");  // naming clears it
  EXPECT_EQ(text_layer::PeekResult(), 0);
  fail();
  EraseFile(old);  // erasing does not
  EXPECT_EQ(world_.files.count("old.txt"), 0u);
  EXPECT_EQ(TakeIOResult(), 2);
  EraseFile(old);  // a refused erasing stores its code
  EXPECT_EQ(text_layer::PeekResult(), 2);

  fail();
  EXPECT_FALSE(AtEnd(in));
  EXPECT_EQ(text_layer::PeekResult(), 0);
  fail();
  EXPECT_EQ(Line(in), "one");
  EXPECT_EQ(text_layer::PeekResult(), 0);
  fail();
  Write(out, "written");
  EXPECT_EQ(text_layer::PeekResult(), 0);
  fail();
  WriteLineEnd(out);
  EXPECT_EQ(text_layer::PeekResult(), 0);
  fail();
  CommitFile(out);
  EXPECT_EQ(text_layer::PeekResult(), 0);
  fail();
  CloseFile(out);
  EXPECT_EQ(text_layer::PeekResult(), 0);
  EXPECT_EQ(world_.Bytes("out.txt"), "written\r\n");
  EXPECT_EQ(ReadAll(in), Lines{"two"});
  CloseFile(in);
}

// A full disk on DOS and OS/2: the platform takes only part of a buffer.
TEST_F(TextFiles, PartialWriteOfADiskFileStores101) {
  if (Windows()) GTEST_SKIP() << "DOS and OS/2 only";
  TextFile file;
  Create(file, "out.txt");
  world_.disk_space = 100;
  Write(file, std::string(128, 'a'));
  EXPECT_EQ(text_layer::PeekResult(), 101);
  EXPECT_TRUE(file.WriteFailed());
  Write(file, std::string(200, 'b'));  // blocked: kept nowhere
  WriteLineEnd(file);
  EXPECT_EQ(TakeIOResult(), 101);
  world_.disk_space = memory::kUnlimited;
  Write(file, "c");
  CloseFile(file);
  EXPECT_EQ(TakeIOResult(), 0);
  EXPECT_EQ(Waiting("out.txt"), std::string(100, 'a') + "c");
}

// A write refused at the closing: the code is stored and the file is closed
// all the same.
TEST_F(TextFiles, RefusedWriteAtClosingStillCloses) {
  TextFile file;
  Create(file, "out.txt");
  Write(file, "abc");
  WriteLineEnd(file);
  Fail(Operation::kWrite, host::Fault::kWriteFault);
  CloseFile(file);
  EXPECT_NE(TakeIOResult(), 0);
  EXPECT_TRUE(file.WriteFailed());
  EXPECT_EQ(file.State(), FileState::kClosed);
  EXPECT_EQ(world_.CallsOf(Operation::kClose).size(), 1u);

  Create(file, "out.txt");
  EXPECT_FALSE(file.WriteFailed());
  CloseFile(file);
  EXPECT_EQ(TakeIOResult(), 0);
}

// A system that writes behind may tell at the closing that bytes written
// earlier were lost: the file counts as not written.
TEST_F(TextFiles, RefusedClosingOfAWrittenFileIsAFailedWrite) {
  TextFile file;
  Create(file, "out.txt");
  Write(file, "abc");
  Fail(Operation::kClose, host::Fault::kWriteFault);
  CloseFile(file);
  EXPECT_NE(TakeIOResult(), 0);
  EXPECT_TRUE(file.WriteFailed());
  EXPECT_EQ(file.State(), FileState::kClosed);
}

TEST_F(TextFiles, RefusedWriteOfAFullBufferIsLost) {
  TextFile file;
  Create(file, "out.txt");
  Fail(Operation::kWrite, host::Fault::kWriteFault);
  Write(file, std::string(Capacity(), 'a'));  // fills the buffer: written out at once
  EXPECT_EQ(world_.CallsOf(Operation::kWrite).size(), 1u);
  EXPECT_NE(TakeIOResult(), 0);
  EXPECT_TRUE(file.WriteFailed());
  Write(file, "after");
  CommitFile(file);
  CloseFile(file);
  EXPECT_EQ(world_.Bytes("out.txt"), "") << "nothing is put in place after a failed write";
}

// A commit whose sync or rename fails puts nothing in place.
TEST_F(TextFiles, RefusedCommitPutsNothingInPlace) {
  for (Operation failing : {Operation::kSync, Operation::kPlace}) {
    Put("out.txt", "old");
    TextFile file;
    Create(file, "out.txt");
    Write(file, "new");
    Fail(failing, host::Fault::kWriteFault);
    CommitFile(file);
    EXPECT_NE(TakeIOResult(), 0);
    CloseFile(file);
    EraseFile(file);
    TakeIOResult();
    EXPECT_EQ(world_.Bytes("out.txt"), "old");
    EXPECT_EQ(world_.Names(), Lines{"out.txt"});
  }
}

// DOS has no rename over a file: the commit moves the old file to a backup
// name, the new one to the name and deletes the backup. Whichever rename
// fails, the old file keeps its name and nothing else stays.
TEST_F(TextFiles, DosPutsTheNewFileInPlaceByRenamesThatKeepTheOldOne) {
  if (!Dos()) GTEST_SKIP() << "DOS only: the others rename over the old file";
  for (int64_t failing = 1; failing <= 2; ++failing) {
    Put("out.txt", "old");
    TextFile file;
    Create(file, "out.txt");
    Write(file, "new");
    Fail(Operation::kPlace, host::Fault::kWriteFault, failing);
    CommitFile(file);
    EXPECT_NE(TakeIOResult(), 0);
    CloseFile(file);
    EraseFile(file);
    TakeIOResult();
    EXPECT_EQ(world_.Bytes("out.txt"), "old") << "rename " << failing << " failing";
    EXPECT_EQ(world_.Names(), Lines{"out.txt"});
  }

  TextFile file;
  Create(file, "out.txt");
  Write(file, "new");
  const size_t before = world_.calls.size();
  CommitFile(file);
  CloseFile(file);
  EXPECT_EQ(TakeIOResult(), 0);
  Lines steps;
  for (size_t i = before; i < world_.calls.size(); ++i) {
    const memory::World::Call& call = world_.calls[i];
    if (call.operation == Operation::kPlace) steps.push_back("place " + call.name);
    if (call.operation == Operation::kDelete) steps.push_back("delete " + call.name);
  }
  ASSERT_EQ(steps.size(), 4u);
  const std::string backup = steps[1].substr(6);
  EXPECT_TRUE(WaitsFor(backup, "out.txt")) << backup;
  EXPECT_EQ(steps,
            (Lines{"delete " + backup, "place " + backup, "place out.txt", "delete " + backup}));
  EXPECT_EQ(world_.Bytes("out.txt"), "new");
  EXPECT_EQ(world_.Names(), Lines{"out.txt"});
}

// ---------------------------------------------------------------------------
// How written text reaches the platform

TEST_F(TextFiles, DiskFilesReceiveWholeBuffersAndTheRestAtTheCommit) {
  TextFile file;
  Create(file, "out.txt");
  const std::string line(98, 'a');  // with its line end, 100 bytes a line
  for (int i = 0; i < 3; ++i) {
    Write(file, line);
    WriteLineEnd(file);  // a disk file is not written out at a line end
  }
  if (Windows()) {
    EXPECT_TRUE(WritesTo("out.txt").empty()) << "a whole buffer is collected";
  } else {
    EXPECT_EQ(WritesTo("out.txt"), (std::vector<uint32_t>{128, 128}));
  }
  CommitFile(file);
  EXPECT_EQ(WritesTo("out.txt").back(), Windows() ? 300u : 44u);
  CloseFile(file);
  EXPECT_EQ(world_.Bytes("out.txt"), Rep(line + "\r\n", 3));
  EXPECT_EQ(TakeIOResult(), 0);
}

// Windows: what has collected and the new bytes go out at once when the buffer
// would fill.
TEST_F(TextFiles, WindowsCollectsAWholeBuffer) {
  if (!Windows()) GTEST_SKIP() << "Windows and the native edition only";
  const uint32_t most = Capacity() - 1;
  const uint32_t more = Capacity() + 7240;  // 40000 bytes on Windows
  TextFile file;
  Create(file, "out.txt");
  Write(file, std::string(most, 'a'));
  EXPECT_TRUE(WritesTo("out.txt").empty());
  Write(file, "b");  // fills the buffer
  EXPECT_EQ(WritesTo("out.txt"), (std::vector<uint32_t>{most, 1}));
  Write(file, "xy");
  Write(file, std::string(more, 'c'));
  EXPECT_EQ(WritesTo("out.txt"), (std::vector<uint32_t>{most, 1, 2, more}));
  CommitFile(file);
  CloseFile(file);
  EXPECT_EQ(world_.Bytes("out.txt"), std::string(most, 'a') + "b" + "xy" + std::string(more, 'c'));
  EXPECT_EQ(TakeIOResult(), 0);
}

TEST_F(TextFiles, LineFlushFilesAreWrittenOutAtEveryLineEnd) {
  Put("CON", "", memory::FileKind::kDevice);
  TextFile con;
  Create(con, "CON");
  Write(con, "abc");
  WriteLineEnd(con);
  if (Windows()) {
    EXPECT_FALSE(con.LineFlush());  // no named file gets line flush on Windows (nor natively)
    EXPECT_TRUE(WritesTo("CON").empty());
    CloseFile(con);
    EXPECT_EQ(WritesTo("CON"), std::vector<uint32_t>{5});
    return;
  }
  EXPECT_TRUE(con.LineFlush());
  EXPECT_EQ(WritesTo("CON"), std::vector<uint32_t>{5});
  Write(con, std::string(200, 'L'));
  EXPECT_EQ(WritesTo("CON"),
            (std::vector<uint32_t>{5, 128}));  // the first 128 bytes before the line end
  WriteLineEnd(con);
  EXPECT_EQ(WritesTo("CON"), (std::vector<uint32_t>{5, 128, 74}));
  CloseFile(con);
  EXPECT_EQ(TakeIOResult(), 0);
}

TEST_F(TextFiles, StandardOutput) {
  Write(StandardOutput, "abc");
  if (Windows()) {
    // Unbuffered: every write goes out at once.
    EXPECT_EQ(world_.Bytes(memory::kStandardOutput), "abc");
    WriteLineEnd(StandardOutput);
    EXPECT_EQ(WritesTo(memory::kStandardOutput), (std::vector<uint32_t>{3, 2}));
  } else {
    EXPECT_EQ(world_.Bytes(memory::kStandardOutput), "");
    WriteLineEnd(StandardOutput);
    // A pipe is written out at every line end on OS/2, not on DOS.
    EXPECT_EQ(world_.Bytes(memory::kStandardOutput), StandardOutput.LineFlush() ? "abc\r\n" : "");
    CommitFile(StandardOutput);
  }
  EXPECT_EQ(world_.Bytes(memory::kStandardOutput), "abc\r\n");
  CloseFile(StandardOutput);
  EXPECT_TRUE(world_.CallsOf(Operation::kClose).empty());  // the standard handle stays open
  EXPECT_EQ(TakeIOResult(), 0);
}

}  // namespace
