// The one text-file layer, driven with each target's policy over an in-memory
// platform: named byte files, handles, and failures injected where the real
// platforms fail (a refused open, a read that fails part-way, a full disk).
#include "runtime/text_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/target_policies.h"

namespace {

// The two numbers match those that Open binds for an empty name: 0 for reading, 1 for writing.
// Both lie below FakeIsKeptOpen's limit of 5, so Close leaves them out of the closing calls.
constexpr intptr_t kStdinHandle = 0;
constexpr intptr_t kStdoutHandle = 1;
// Keys under which the fake keeps the bytes of the two standard streams. Tests look the output up
// by this name, while the layer itself reaches it through the handle.
constexpr const char* kStdinName = "<standard input>";
constexpr const char* kStdoutName = "<standard output>";
// The two fault codes differ from each other and from the codes 2, 5, 32 and 101 used below, so a
// stored result tells which failure produced it.
constexpr int kReadFault = 30;
constexpr int kWriteFault = 29;

// The reading table has a line with a zero byte in it, so the string must be built from the view's
// length and not up to a terminator.
std::string S(const ShortText& text) { return std::string(text.View()); }
std::string Rep(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// ---------------------------------------------------------------------------
// The fake platform.

struct FakeFile {
  // Open handles find this entry by name at each call, so a write through one handle is visible to
  // a later opening of the same name.
  std::string bytes;
  bool device = false;  // asks for line flush when open for writing
};

// The handle refers to its file by name, not by pointer. The entry in the file map must therefore
// exist for as long as the handle is read, written or asked about line flush.
struct FakeHandle {
  std::string name;
  // Moves with reads alone: FakeWrite appends to the file's bytes whatever stands here.
  size_t position = 0;
};

// The state behind the Fake functions: the disk, the open handles, the failures a test asks for
// and a record of the calls. Each TextLayer owns one, so nothing recorded in one test reaches the
// next.
struct FakePlatform {
  // A name without an entry is a missing file: opening it for reading or erasing it gives code 2.
  std::map<std::string, FakeFile> files;
  std::map<intptr_t, FakeHandle> handles;
  // Starts above FakeIsKeptOpen's limit of 5, so that files opened by name do go through
  // FakeClose.
  intptr_t next_handle = 10;

  // Injected behaviour.
  std::map<std::string, int> refuse_open;            // name -> code, for both openings
  // With 7, a file of 16 bytes arrives as 7, 7 and 2 bytes, and the next read gives none, which is
  // the physical end.
  uint32_t read_chunk = 0;                           // most bytes per read call; 0: all asked for
  // Counted by the handle's position, not by calls. With 7, one read may deliver all seven bytes,
  // and the read after it fails without delivering any.
  std::map<std::string, size_t> read_fails_after;    // name -> bytes delivered before reads fail
  int write_fail_code = 0;                           // every write refused with this code
  // The handle is gone from the fake even when this code is returned, so a refused closing must
  // not be tried a second time.
  int close_fail_code = 0;                           // every closing refused with this code
  // One amount for the whole disk: writes to different files draw on it together.
  size_t space_left = std::numeric_limits<size_t>::max();  // bytes the disk still takes

  // What the layer asked for.
  std::vector<std::string> opened;   // names given to the two openings
  // Holds the sizes asked for, not those delivered, so short reads do not hide a request smaller
  // than the buffer.
  std::vector<uint32_t> read_requests;
  // Noted before a refusal or a full disk cuts anything, so this shows what the layer tried to
  // write, while the file's bytes show what arrived.
  std::vector<std::string> writes;   // bytes of each write call
  std::vector<intptr_t> closed;
  // Buffers taken and not yet given back. It must be empty once the files of a test are closed.
  std::set<uint8_t*> buffers_out;
  std::vector<uint32_t> buffer_sizes;
  int buffers_given_back = 0;

  FakePlatform() {
    // Indexing creates the empty entry. Without it the lookups by at() for the standard handles
    // would throw.
    files[kStdinName];
    files[kStdoutName];
    // The standard handles exist from the start, because the layer binds them without calling
    // either of the platform's openings.
    handles[kStdinHandle] = {kStdinName, 0};
    handles[kStdoutHandle] = {kStdoutName, 0};
  }
  // Throws for an unknown name, where indexing would create an empty file and change what a later
  // opening finds.
  const std::string& Bytes(const std::string& name) { return files.at(name).bytes; }
};

// The platform functions take no context argument, so they reach the current test's platform
// through this pointer. It allows one living TextLayer at a time.
FakePlatform* fake = nullptr;

// Numbers are not used twice within one fake, so an entry in the closed list identifies a single
// opening.
intptr_t NewHandle(const std::string& name) {
  intptr_t handle = fake->next_handle++;
  fake->handles[handle] = {name, 0};
  return handle;
}

// The name is noted before any check, so refused openings show in the list too. An injected
// refusal comes before the test for a missing file, and on failure the handle is left unset.
int FakeOpenExisting(const char* name, intptr_t* handle) {
  fake->opened.push_back(name);
  auto refused = fake->refuse_open.find(name);
  if (refused != fake->refuse_open.end()) return refused->second;
  if (fake->files.count(name) == 0) return 2;
  *handle = NewHandle(name);
  return 0;
}

int FakeCreate(const char* name, ExistingFile, intptr_t* handle) {
  fake->opened.push_back(name);
  auto refused = fake->refuse_open.find(name);
  if (refused != fake->refuse_open.end()) return refused->second;
  // Indexing creates a missing file, and an existing one loses its bytes but keeps its device
  // mark, which the line flush tests set beforehand. A refusal has returned above this, so a
  // refused creation leaves the disk as it was.
  fake->files[name].bytes.clear();
  *handle = NewHandle(name);
  return 0;
}

// Delivers the smallest of what was asked for, the chunk size, the bytes left before an injected
// failure and the bytes left in the file. Zero bytes with code 0 stand for the physical end.
int FakeRead(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got) {
  fake->read_requests.push_back(size);
  *got = 0;
  FakeHandle& open = fake->handles.at(handle);
  const std::string& bytes = fake->files.at(open.name).bytes;
  size_t limit = size;
  if (fake->read_chunk != 0) limit = std::min<size_t>(limit, fake->read_chunk);
  auto fails = fake->read_fails_after.find(open.name);
  if (fails != fake->read_fails_after.end()) {
    // Tested before the end of the data, so a limit of 0 makes the very first read fail, even
    // though the file has bytes.
    if (open.position >= fails->second) return kReadFault;
    // Stops this read exactly at the failure point. With a limit of 7 and 128 bytes asked for at
    // position 0, seven bytes come with code 0; the next call returns the fault.
    limit = std::min(limit, fails->second - open.position);
  }
  // The inner minimum keeps the unsigned subtraction from wrapping round when a file has become
  // shorter than the position of a handle open on it.
  size_t n = std::min(limit, bytes.size() - std::min(bytes.size(), open.position));
  std::memcpy(buffer, bytes.data() + open.position, n);
  open.position += n;
  *got = static_cast<uint32_t>(n);
  return 0;
}

int FakeWrite(intptr_t handle, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  fake->writes.emplace_back(reinterpret_cast<const char*>(bytes), size);
  *written = 0;
  // A refused write takes no bytes and reports none written, so whatever the layer had in that
  // piece is lost to the file.
  if (fake->write_fail_code != 0) return fake->write_fail_code;
  // A full disk is no error at this level: the code stays 0 and the count falls short. With 100
  // bytes of space and 128 offered, 100 are kept, and the layer has to notice the difference.
  size_t n = std::min<size_t>(size, fake->space_left);
  fake->space_left -= n;
  fake->files.at(fake->handles.at(handle).name).bytes.append(reinterpret_cast<const char*>(bytes), n);
  *written = static_cast<uint32_t>(n);
  return 0;
}

int FakeClose(intptr_t handle) {
  fake->closed.push_back(handle);
  // Marks the test as failed but lets it run on. It catches a handle closed twice as well as one
  // that was not handed out.
  if (fake->handles.erase(handle) == 0) ADD_FAILURE() << "closing unknown handle " << handle;
  return fake->close_fail_code;
}

// The map tells how many entries it removed, so 0 means there was no such file.
int FakeErase(const char* name) { return fake->files.erase(name) == 0 ? 2 : 0; }

// Reads the mark at the moment of asking. The layer asks once, when it binds the handle, so a test
// must set the mark before the opening.
bool FakeNeedsLineFlush(intptr_t handle) { return fake->files.at(fake->handles.at(handle).name).device; }
// The Windows layer gives no named file line flush.
bool FakeNeverLineFlush(intptr_t) { return false; }

// Covers the two standard handles, while the handles given out by name start at 10 and are closed
// for real.
bool FakeIsKeptOpen(intptr_t handle) { return handle < 5; }
bool FakeSameFile(intptr_t, const char*) { return false; }

// TextLayer switches the I/O check off, so Fail should store codes without coming here.
// ADD_FAILURE alone would let the layer carry on, hence the throw.
void FakeRaiseChecked(int code, CheckedFailure) {
  ADD_FAILURE() << "raised with the I/O check off, code " << code;
  throw std::runtime_error("raised");
}

// The caller holds the buffer until it passes it to FakeGiveBackBuffer. Its bytes are not
// initialised, so the layer may rely on those it has read or stored itself and on no others.
uint8_t* FakeTakeBuffer(uint32_t size) {
  uint8_t* buffer = new uint8_t[size];
  fake->buffers_out.insert(buffer);
  fake->buffer_sizes.push_back(size);
  return buffer;
}

void FakeGiveBackBuffer(uint8_t* buffer) {
  ++fake->buffers_given_back;
  if (fake->buffers_out.erase(buffer) == 0) {
    ADD_FAILURE() << "a buffer given back that was not taken";
    // Leaves without deleting, since a pointer that is not in the set may have been freed already
    // or may not come from the heap.
    return;
  }
  delete[] buffer;
}

// ---------------------------------------------------------------------------
// The three targets.

enum class Target { kDos, kOs2, kWin32 };

// The results become part of test names, where GoogleTest accepts letters and digits but no spaces
// or punctuation marks.
const char* TargetName(Target target) {
  switch (target) {
    case Target::kDos: return "Dos";
    case Target::kOs2: return "Os2";
    case Target::kWin32: return "Win32";
  }
  return "?";
}

// GoogleTest finds this function by the argument's type, so it must stand in the same namespace as
// the enum. Without it failure messages would show the parameter as raw bytes.
void PrintTo(Target target, std::ostream* out) { *out << TargetName(target); }

int FakeCommit(intptr_t) { return 0; }

// Joins the real policy of a target with the fake platform, so the tests run the same rules as the
// targets do. The initialisers go by position and must follow the order of the structure's
// members.
TextTarget MakeTarget(Target which) {
  PlatformFiles platform{FakeOpenExisting, FakeCreate,          FakeRead,       FakeWrite,     FakeCommit,
                         FakeClose,        FakeErase,           FakeNeedsLineFlush, FakeIsKeptOpen,
                         FakeSameFile,     nullptr,             nullptr,        nullptr};
  switch (which) {
    case Target::kDos: return TextTarget{kDosTextPolicy, platform};
    case Target::kOs2: return TextTarget{kOs2TextPolicy, platform};
    // This policy does not keep the buffer inside the file record, so Bind takes one from the
    // platform and Close gives it back. Both functions must be set before a file is opened by
    // name.
    case Target::kWin32:
      platform.needs_line_flush = FakeNeverLineFlush;
      platform.raise_checked = FakeRaiseChecked;
      platform.take_buffer = FakeTakeBuffer;
      platform.give_back_buffer = FakeGiveBackBuffer;
      return TextTarget{kWin32TextPolicy, platform};
  }
  return TextTarget{};
}

// Everything a test needs: the fake, the target built over it, and short calls.
class TextLayer {
 public:
  // The layer's error state and I/O check flag are shared by the whole process, so both are reset
  // here. Otherwise a code left by an earlier test would block reads and writes under the sticky
  // targets.
  explicit TextLayer(Target which) : which_(which), target_(MakeTarget(which)) {
    fake = &platform_;
    textio::SetIOCheck(false);
    textio::ClearResult();
  }
  ~TextLayer() {
    textio::ClearResult();
    // After this, a platform call made without a living TextLayer meets a null pointer instead of
    // a destroyed fake.
    fake = nullptr;
  }

  bool Windows() const { return which_ == Target::kWin32; }
  // DOS and OS/2 keep a failure until TakeResult fetches it, and Windows clears it at the start of
  // most operations. Tests branch on this wherever the order of calls and TakeResult matters.
  bool Sticky() const { return !Windows(); }
  // Written out here and not taken from the policy, so that a change of a policy's buffer size
  // makes tests fail.
  uint32_t Capacity() const { return Windows() ? 32760u : 128u; }
  FakePlatform& platform() { return platform_; }
  const TextTarget& target() const { return target_; }

  // Replaces the whole entry, device mark included. Handles already open on the name keep their
  // position and see the new bytes.
  void Put(const std::string& name, const std::string& bytes, bool device = false) {
    platform_.files[name] = FakeFile{bytes, device};
  }
  // AssignName marks the record closed without closing its platform handle. A file that is still
  // open must be closed before it is named again, or its handle and any buffered output are left
  // behind.
  void Name(TextFile& file, const std::string& name) { textio::AssignName(target_, file, ShortText(name)); }
  void OpenRead(TextFile& file, const std::string& name) {
    Name(file, name);
    textio::Open(target_, file, FileState::kReading);
  }
  void Create(TextFile& file, const std::string& name) {
    Name(file, name);
    textio::Open(target_, file, FileState::kWriting);
  }
  bool AtEnd(TextFile& file) { return textio::AtEnd(target_, file); }
  std::string ReadLine(TextFile& file) { return S(textio::ReadLine(target_, file)); }
  void Write(TextFile& file, const std::string& text) {
    // The size is passed along, so zero bytes inside the text are written like any others.
    textio::Write(target_, file, text.data(), static_cast<uint32_t>(text.size()));
  }
  void LineEnd(TextFile& file) { textio::WriteLineEnd(target_, file); }
  void Close(TextFile& file) { textio::Close(target_, file); }
  void Erase(TextFile& file) { textio::Erase(target_, file); }

  // Reads while AtEnd is false, as the extraction run does.
  std::vector<std::string> ReadAll(TextFile& file) {
    std::vector<std::string> lines;
    // The bound ends the loop should AtEnd stay false for ever. The longest inputs in the table
    // give about 4100 lines, far below it.
    for (int guard = 0; guard < 100000 && !AtEnd(file); ++guard) lines.push_back(ReadLine(file));
    return lines;
  }

 private:
  Target which_;
  // The global pointer refers to this member, so a TextLayer must stay in place while it is in
  // use; a copy would still work on the original's platform.
  FakePlatform platform_;
  TextTarget target_;
};

// ---------------------------------------------------------------------------
// Reading: one table of byte inputs, the lines each target reads from them
// while AtEnd is false, for every way the platform may hand the bytes over.

using Lines = std::vector<std::string>;

// One input with two expected results: DOS and OS/2 share theirs, while Windows differs in how it
// treats a lone line feed and the end mark.
struct ReadCase {
  std::string what;
  std::string bytes;
  Lines dos_os2;
  Lines windows;
};

Lines RepeatLine(const std::string& line, int times) { return Lines(static_cast<size_t>(times), line); }
Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<ReadCase> ReadCases() {
  // As long as the longest text a ShortText holds, so one more character shows where a line is
  // cut.
  const std::string x255(255, 'x');
  // 1000 bytes without a carriage return. DOS and OS/2 take the first 255 as one line and skip the
  // rest in search of a line end; Windows finds 100 lines.
  const std::string lf_lines = Rep("abcdefghi\n", 100);
  // Literals are split after the end mark because a hex escape takes in all hex digits that
  // follow: in one piece, the mark and "cd" would be read as a single escape. Example of the
  // rules: for "ab", line end, "cd", mark, "ef", line end, "gh", the DOS input ends at the mark
  // after "cd". Windows drops the mark and "ef" with the rest of that line and goes on to "gh".
  std::vector<ReadCase> cases = {
      {"empty file", "", {}, {}},
      {"CR LF lines and an end mark", "Zone,1\r\nHost,2\r\n\x1a", {"Zone,1", "Host,2"}, {"Zone,1", "Host,2"}},
      {"CR LF lines, no end mark", "Zone,1\r\nHost,2\r\n", {"Zone,1", "Host,2"}, {"Zone,1", "Host,2"}},
      {"no final line end", "Zone,1\r\nHost,2", {"Zone,1", "Host,2"}, {"Zone,1", "Host,2"}},
      {"one empty line", "\r\n", {""}, {""}},
      {"empty lines between", "a\r\n\r\n\r\nb\r\n", {"a", "", "", "b"}, {"a", "", "", "b"}},
      {"lone CR", "ab\rcd\r\n", {"ab", "cd"}, {"ab", "cd"}},
      {"CR at the very end", "ab\r", {"ab"}, {"ab"}},
      {"CR CR LF", "ab\r\r\ncd\r\n", {"ab", "", "cd"}, {"ab", "", "cd"}},
      {"LF only", "ab\ncd\nef\n", {"ab\ncd\nef\n"}, {"ab", "cd", "ef"}},
      {"LF only, longer than a line", lf_lines, {lf_lines.substr(0, 255)}, RepeatLine("abcdefghi", 100)},
      {"two LFs", "ab\n\ncd\r\n", {"ab\n\ncd"}, {"ab", "", "cd"}},
      {"LF CR", "ab\n\rcd", {"ab\n", "cd"}, {"ab", "", "cd"}},
      {"LF then end mark", "ab\n\x1a" "cd\r\n", {"ab\n"}, {"ab"}},
      {"end mark after a line end", "ab\r\n\x1a" "cd\r\nef\r\n", {"ab"}, {"ab"}},
      {"end mark after a lone CR", "ab\r\x1a" "cd\r\n", {"ab"}, {"ab"}},
      {"end mark inside a line", "ab\r\ncd\x1a" "ef\r\ngh\r\n", {"ab", "cd"}, {"ab", "cd", "gh"}},
      {"end mark just before a line end", "ab\x1a\r\ncd\r\n", {"ab"}, {"ab", "cd"}},
      {"end mark as first byte", "\x1a" "ab\r\ncd\r\n", {}, {"\x1a", "cd"}},
      {"end mark alone", "\x1a", {}, {"\x1a"}},
      {"end mark first, then a line end", "\x1a\r\nab\r\n", {}, {"\x1a", "ab"}},
      {"bytes are text", std::string("a\tb\0c\xff\x7f\x1b\r\n", 10), {std::string("a\tb\0c\xff\x7f\x1b", 8)},
       {std::string("a\tb\0c\xff\x7f\x1b", 8)}},
      {"line of 255", x255 + "\r\nnext\r\n", {x255, "next"}, {x255, "next"}},
      {"line of 256", x255 + "y\r\nnext\r\n", {x255, "next"}, {x255, "next"}},
      {"line of 300", x255 + Rep("y", 45) + "\r\nnext\r\n", {x255, "next"}, {x255, "next"}},
      {"line of 300, no line end", x255 + Rep("y", 45), {x255}, {x255}},
      {"line of 256 ending in LF", x255 + "y\nnext\n", {x255}, {x255, "next"}},
      {"end mark in the cut-off rest", x255 + Rep("y", 25) + "\x1a" "yy\r\nmore\r\n", {x255}, {x255}},
      {"end mark right after 255", x255 + "\x1a" "more\r\n", {x255}, {x255}},
  };

  // Sizes that are whole multiples of the buffer capacities, and line ends
  // that straddle a refill.
  const std::string eight = "abcdef\r\n";
  // 16 lines of 8 bytes fill the small buffer exactly. Looking past the last line end needs
  // another read, which brings nothing and must not produce an extra empty line.
  cases.push_back({"128 bytes ending in a line end", Rep(eight, 16), RepeatLine("abcdef", 16),
                   RepeatLine("abcdef", 16)});
  // 15 times 8 plus 8 is 128 again, but now the refill that finds the physical end happens while
  // the line's text is still being collected.
  cases.push_back({"128 bytes, no final line end", Rep(eight, 15) + "abcdefgh",
                   Join(RepeatLine("abcdef", 15), {"abcdefgh"}), Join(RepeatLine("abcdef", 15), {"abcdefgh"})});
  // The mark is the first byte of the third small block, so AtEnd has to refill before it can see
  // it.
  cases.push_back({"256 bytes and an end mark", Rep(eight, 32) + "\x1a", RepeatLine("abcdef", 32),
                   RepeatLine("abcdef", 32)});
  // 127 letters and the carriage return make 128 bytes. The line feed opens the next block and
  // must still be taken as part of the same line end, or it would begin the next line's text.
  cases.push_back({"CR LF across 128", std::string(127, 'a') + "\r\nnext\r\n", {std::string(127, 'a'), "next"},
                   {std::string(127, 'a'), "next"}});
  // As above, but the byte after the refill is the end mark. It must be looked at and left in
  // place, not skipped as if it were the line feed.
  cases.push_back({"CR at 128, end mark at 129", std::string(127, 'a') + "\r\x1a" "more\r\n",
                   {std::string(127, 'a')}, {std::string(127, 'a')}});
  cases.push_back({"end mark opens the second block", std::string(126, 'a') + "\r\n\x1a" "x",
                   {std::string(126, 'a')}, {std::string(126, 'a')}});
  // 4095 times 8 is 32760, the size of the Windows buffer. This and the cases after it repeat the
  // edge conditions of the 128-byte buffer there.
  cases.push_back({"32760 bytes ending in a line end", Rep(eight, 4095), RepeatLine("abcdef", 4095),
                   RepeatLine("abcdef", 4095)});
  cases.push_back({"32760 bytes, no final line end", Rep(eight, 4094) + "abcdefgh",
                   Join(RepeatLine("abcdef", 4094), {"abcdefgh"}), Join(RepeatLine("abcdef", 4094), {"abcdefgh"})});
  // 4094 times 8 is 32752; seven letters bring it to 32759, so the carriage return is the last
  // byte of the Windows buffer and its line feed the first of the next.
  cases.push_back({"CR LF across 32760", Rep(eight, 4094) + "abcdefg\r\nlast",
                   Join(RepeatLine("abcdef", 4094), {"abcdefg", "last"}),
                   Join(RepeatLine("abcdef", 4094), {"abcdefg", "last"})});
  // A line feed followed by a carriage return is not a pair. Windows sees two line ends with an
  // empty line between them, while for DOS and OS/2 the line feed is text and the carriage return
  // ends the line.
  cases.push_back({"LF at 32760, CR after it", Rep(eight, 4094) + "abcdefg\n\rlast",
                   Join(RepeatLine("abcdef", 4094), {"abcdefg\n", "last"}),
                   Join(RepeatLine("abcdef", 4094), {"abcdefg", "", "last"})});
  cases.push_back({"end mark at 32761", Rep(eight, 4095) + "\x1a" "after\r\n", RepeatLine("abcdef", 4095),
                   RepeatLine("abcdef", 4095)});
  return cases;
}

// The parameter is the target and the most bytes one read call delivers.
class ReadingTableTest : public testing::TestWithParam<std::tuple<Target, uint32_t>> {};

TEST_P(ReadingTableTest, LinesAndEnd) {
  const Target which = std::get<0>(GetParam());
  const uint32_t chunk = std::get<1>(GetParam());
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.what);
    // A new layer and file record for each row, so handles, recorded calls and stored codes do not
    // carry over from one input to the next.
    TextLayer io(which);
    io.platform().read_chunk = chunk;
    io.Put("NODELIST.TXT", c.bytes);
    TextFile file;
    io.OpenRead(file, "NODELIST.TXT");
    ASSERT_EQ(textio::TakeResult(), 0);

    EXPECT_EQ(io.ReadAll(file), io.Windows() ? c.windows : c.dos_os2);
    // Past the end nothing more is read: at the physical end on every target,
    // in front of the end mark on DOS and OS/2.
    if (!io.Windows() || c.bytes.find('\x1a') == std::string::npos) {
      // Windows inputs with an end mark are left out because ReadLine does not ask whether the end
      // was met: another call would read on from the mark.
      EXPECT_EQ(io.ReadLine(file), "");
    }
    EXPECT_TRUE(io.AtEnd(file));
    EXPECT_EQ(textio::TakeResult(), 0);
    EXPECT_FALSE(file.ReadFailed());
    // The platform is asked for a whole buffer each time.
    const std::vector<uint32_t>& asked = io.platform().read_requests;
    // Fill asks for the full capacity even after a short read, because only a read of zero bytes
    // or a failure counts as the end.
    EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [&](uint32_t size) { return size == io.Capacity(); }));
    io.Close(file);
    EXPECT_EQ(textio::TakeResult(), 0);
    EXPECT_TRUE(io.platform().buffers_out.empty());
  }
}

// Chunk 0: the platform fills the whole buffer; 1: one byte per read call;
// 7: short reads that end anywhere in a line.
INSTANTIATE_TEST_SUITE_P(AllTargets, ReadingTableTest,
                         testing::Combine(testing::Values(Target::kDos, Target::kOs2, Target::kWin32),
                                          testing::Values(0u, 1u, 7u)),
                         [](const testing::TestParamInfo<std::tuple<Target, uint32_t>>& info) {
                           return std::string(TargetName(std::get<0>(info.param))) + "_chunk" +
                                  std::to_string(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// Everything else, once per target.

class TextEngineTest : public testing::TestWithParam<Target> {
 protected:
  TextEngineTest() : io(GetParam()) {}
  void TearDown() override {
    // Every buffer taken at an opening is given back at the closing.
    EXPECT_TRUE(io.platform().buffers_out.empty());
    // GoogleTest calls TearDown before it destroys the fixture, so the fake is still there to be
    // asked. For DOS and OS/2 both counts are 0, as their buffer lies in the record.
    EXPECT_EQ(io.platform().buffers_given_back, static_cast<int>(io.platform().buffer_sizes.size()));
  }
  TextLayer io;
};

INSTANTIATE_TEST_SUITE_P(AllTargets, TextEngineTest, testing::Values(Target::kDos, Target::kOs2, Target::kWin32),
                         [](const testing::TestParamInfo<Target>& info) { return TargetName(info.param); });

TEST_P(TextEngineTest, RefusedOpeningsStoreThePlatformCode) {
  TextFile file;
  io.OpenRead(file, "missing.txt");
  EXPECT_EQ(file.State(), FileState::kClosed);
  EXPECT_EQ(textio::TakeResult(), 2);
  // Taking a code clears it on every target, so the second call must give 0.
  EXPECT_EQ(textio::TakeResult(), 0);

  io.platform().refuse_open["locked.txt"] = 5;
  io.Create(file, "locked.txt");
  EXPECT_EQ(file.State(), FileState::kClosed);
  EXPECT_EQ(textio::TakeResult(), 5);
  EXPECT_EQ(textio::TakeResult(), 0);
  EXPECT_EQ(io.platform().files.count("locked.txt"), 0u);

  // A record that was open is closed first, and stays closed when the new
  // opening is refused.
  io.Put("in.txt", "one\r\n");
  io.OpenRead(file, "in.txt");
  ASSERT_EQ(file.State(), FileState::kReading);
  intptr_t first = file.Handle();
  // The refusal is set while the file is already open, so it affects the second opening and leaves
  // the first handle valid.
  io.platform().refuse_open["in.txt"] = 32;
  // Open is called directly, not through OpenRead: naming the record again would mark it closed,
  // and Open would then not close the first handle.
  textio::Open(io.target(), file, FileState::kReading);
  EXPECT_EQ(file.State(), FileState::kClosed);
  EXPECT_EQ(textio::TakeResult(), 32);
  EXPECT_EQ(io.platform().closed, std::vector<intptr_t>{first});
}

TEST_P(TextEngineTest, OpeningAnOpenRecordWritesItOutAndClosesItFirst) {
  TextFile file;
  io.Create(file, "out.txt");
  io.Write(file, "abc");
  // Open must close the record before it asks the platform for the file. "abc" is still in the
  // buffer at this point, and the new opening would otherwise find the file empty.
  textio::Open(io.target(), file, FileState::kReading);
  EXPECT_EQ(textio::TakeResult(), 0);
  EXPECT_EQ(io.platform().closed.size(), 1u);
  EXPECT_EQ(io.ReadAll(file), Lines{"abc"});
  io.Close(file);
  EXPECT_EQ(textio::TakeResult(), 0);
}

TEST_P(TextEngineTest, NameGoesToThePlatformCutToTheTargetsLimit) {
  const std::string long_name = "C:\\NODES\\" + std::string(91, 'N');  // 100 characters
  // Both the cut and the whole name exist, so the opening succeeds either way and the recorded
  // name decides.
  io.Put(long_name.substr(0, 79), "dos\r\n");
  io.Put(long_name, "long\r\n");
  TextFile file;
  io.OpenRead(file, long_name);
  ASSERT_EQ(textio::TakeResult(), 0);
  ASSERT_EQ(io.platform().opened.size(), 1u);
  EXPECT_EQ(io.platform().opened[0], io.Windows() || GetParam() == Target::kOs2 ? long_name : long_name.substr(0, 79));
  io.Close(file);

  // A zero byte ends the name.
  io.Put("AB", "");
  // The explicit length puts the zero byte and "CD" into the name. AssignName copies all five
  // characters, and the platform sees a C string that ends after "AB".
  io.OpenRead(file, std::string("AB\0CD", 5));
  EXPECT_EQ(textio::TakeResult(), 0);
  EXPECT_EQ(io.platform().opened.back(), "AB");
  io.Close(file);

  // Erasing uses the same name.
  io.Name(file, long_name);
  io.Erase(file);
  EXPECT_EQ(textio::TakeResult(), 0);
  EXPECT_EQ(io.platform().files.count(GetParam() == Target::kDos ? long_name.substr(0, 79) : long_name), 0u);
}

TEST_P(TextEngineTest, MisuseCodes) {
  const bool windows = io.Windows();
  // Left without a name on purpose: Open tells a record that was not named from one whose name is
  // empty.
  TextFile never_named;
  textio::Open(io.target(), never_named, FileState::kReading);
  EXPECT_EQ(textio::TakeResult(), windows ? 206 : 102);
  EXPECT_EQ(never_named.State(), FileState::kClosed);

  TextFile file;
  io.Name(file, "x.txt");
  io.Close(file);
  EXPECT_EQ(textio::TakeResult(), windows ? 6 : 103);

  io.Create(file, "x.txt");
  // The file is open, but for writing. Usable compares the state with the one wanted, so the wrong
  // direction is refused like a closed file.
  io.ReadLine(file);
  EXPECT_EQ(textio::TakeResult(), windows ? 6 : 104);
  io.Close(file);
  io.Close(file);  // the second time the file is no longer open
  EXPECT_EQ(textio::TakeResult(), windows ? 6 : 103);

  io.Put("in.txt", "abc\r\n");
  io.OpenRead(file, "in.txt");
  io.Write(file, "a");
  EXPECT_EQ(textio::TakeResult(), windows ? 6 : 105);
  io.Close(file);
  EXPECT_EQ(textio::TakeResult(), 0);
}

// A record that is only named is open neither for reading nor for writing.
TEST_P(TextEngineTest, ReadingOrWritingAClosedRecord) {
  const bool windows = io.Windows();
  TextFile file;
  io.Name(file, "x.txt");
  EXPECT_EQ(io.ReadLine(file), "");
  EXPECT_EQ(textio::TakeResult(), windows ? 6 : 104);
  io.Write(file, "a");
  EXPECT_EQ(textio::TakeResult(), windows ? 6 : 105);
  // The misuse is found before anything reaches the buffer or the platform.
  EXPECT_TRUE(io.platform().writes.empty());
}

// A read that fails part-way: the line holds what came before the failure,
// the code is stored, and the input ends.
TEST_P(TextEngineTest, FailedReadEndsTheInput) {
  io.Put("in.txt", "one\r\ntwo\r\nthree\r\n");
  io.platform().read_fails_after["in.txt"] = 7;  // "one\r\ntw"
  TextFile file;
  io.OpenRead(file, "in.txt");
  ASSERT_FALSE(io.AtEnd(file));
  EXPECT_EQ(io.ReadLine(file), "one");
  EXPECT_FALSE(io.AtEnd(file));
  // The first read brought seven bytes, and "tw" is still buffered, so neither the line nor AtEnd
  // had to read again.
  EXPECT_FALSE(file.ReadFailed());
  // The refill in the middle of the line fails. The two characters collected so far are returned,
  // and the failure shows in the stored code and the flag.
  EXPECT_EQ(io.ReadLine(file), "tw");
  EXPECT_TRUE(file.ReadFailed());
  if (io.Sticky()) {
    EXPECT_TRUE(io.AtEnd(file));  // while the code waits to be taken
    EXPECT_EQ(io.ReadLine(file), "");
    EXPECT_EQ(textio::TakeResult(), kReadFault);
    EXPECT_EQ(textio::TakeResult(), 0);
  } else {
    // The code must be taken before AtEnd is called, because on Windows AtEnd starts by clearing
    // the state.
    EXPECT_EQ(textio::TakeResult(), kReadFault);
    EXPECT_TRUE(io.AtEnd(file));  // for good, although the state was cleared
    EXPECT_TRUE(io.AtEnd(file));
    textio::ClearResult();
  }
  io.Close(file);
  EXPECT_EQ(textio::TakeResult(), 0);

  // A read that fails before any byte: no line at all.
  io.Put("bad.txt", "one\r\n");
  io.platform().read_fails_after["bad.txt"] = 0;
  TextFile bad;
  io.OpenRead(bad, "bad.txt");
  EXPECT_TRUE(io.AtEnd(bad));
  EXPECT_TRUE(bad.ReadFailed());
  EXPECT_EQ(io.ReadAll(bad), Lines{});
  io.Close(bad);
  // On DOS and OS/2 closing leaves the read fault waiting, and it would block the reads of the
  // next opening.
  textio::ClearResult();

  // A new opening starts without the failure.
  io.platform().read_fails_after.erase("bad.txt");
  io.OpenRead(bad, "bad.txt");
  // Binding the new handle resets the transfer flags along with the buffer position.
  EXPECT_FALSE(bad.ReadFailed());
  EXPECT_EQ(io.ReadAll(bad), Lines{"one"});
  io.Close(bad);
  EXPECT_EQ(textio::TakeResult(), 0);
}

// DOS and OS/2 keep a failure until it is taken; meanwhile reads and writes
// of every file do nothing and AtEnd is true.
TEST_P(TextEngineTest, StickyErrorBlocksReadsAndWritesUntilTaken) {
  if (!io.Sticky()) GTEST_SKIP() << "Windows clears the state at each operation";
  io.Put("in.txt", "one\r\ntwo\r\n");
  io.Put("CON", "", /*device=*/true);
  io.Put("other.txt", "x\r\n");
  io.Put("old.txt", "");
  TextFile in, con, other, missing, old;
  io.OpenRead(in, "in.txt");
  io.Create(con, "CON");
  ASSERT_TRUE(con.LineFlush());
  ASSERT_EQ(textio::TakeResult(), 0);

  io.OpenRead(missing, "missing.txt");
  // Looks at the code without taking it, because the rest of the test needs it to stay pending.
  ASSERT_EQ(textio::PeekResult(), 2);

  EXPECT_TRUE(io.AtEnd(in));
  EXPECT_EQ(io.ReadLine(in), "");
  io.Write(con, "lost");
  io.LineEnd(con);
  EXPECT_TRUE(io.platform().writes.empty());  // no line flush either

  // Openings, closings and erasing are carried out; their success leaves the code.
  io.OpenRead(other, "other.txt");
  EXPECT_EQ(other.State(), FileState::kReading);
  io.Close(other);
  EXPECT_EQ(other.State(), FileState::kClosed);
  io.Name(old, "old.txt");
  io.Erase(old);
  EXPECT_EQ(io.platform().files.count("old.txt"), 0u);
  EXPECT_EQ(textio::PeekResult(), 2);

  EXPECT_EQ(textio::TakeResult(), 2);
  EXPECT_EQ(textio::TakeResult(), 0);

  // Nothing was passed or kept meanwhile.
  EXPECT_EQ(io.ReadAll(in), (Lines{"one", "two"}));
  // "lost" was dropped before it reached the buffer, so the file must hold these bytes and nothing
  // in front of them.
  io.Write(con, "kept");
  io.LineEnd(con);
  EXPECT_EQ(io.platform().Bytes("CON"), "kept\r\n");
  io.Close(in);
  io.Close(con);
  EXPECT_EQ(textio::TakeResult(), 0);
}

TEST_P(TextEngineTest, WindowsClearsTheStateAtEachOperationButErase) {
  if (io.Sticky()) GTEST_SKIP() << "DOS and OS/2 keep the state until it is taken";
  io.Put("in.txt", "one\r\ntwo\r\n");
  io.Put("old.txt", "");
  TextFile in, out, missing, old;
  io.OpenRead(in, "in.txt");
  io.Create(out, "out.txt");

  // Leaves code 2 in the state, so that a 0 seen after the next operation proves that the
  // operation cleared it.
  auto fail = [&] {
    io.OpenRead(missing, "missing.txt");
    ASSERT_EQ(textio::PeekResult(), 2);
  };

  fail();
  io.Name(old, "old.txt");  // naming clears it
  EXPECT_EQ(textio::PeekResult(), 0);

  fail();
  io.Erase(old);  // erasing does not
  EXPECT_EQ(io.platform().files.count("old.txt"), 0u);
  // Takes the code, so that the 2 seen after the second erasing can only come from that erasing.
  EXPECT_EQ(textio::TakeResult(), 2);
  io.Erase(old);  // a refused erasing stores its code
  EXPECT_EQ(textio::PeekResult(), 2);

  fail();
  // AtEnd peeks at the first byte without taking it; the ReadLine below still gets the whole first
  // line.
  EXPECT_FALSE(io.AtEnd(in));
  EXPECT_EQ(textio::PeekResult(), 0);
  fail();
  EXPECT_EQ(io.ReadLine(in), "one");
  EXPECT_EQ(textio::PeekResult(), 0);
  fail();
  io.Write(out, "written");
  EXPECT_EQ(textio::PeekResult(), 0);
  fail();
  io.LineEnd(out);
  EXPECT_EQ(textio::PeekResult(), 0);
  fail();
  io.Close(out);
  EXPECT_EQ(textio::PeekResult(), 0);
  EXPECT_EQ(io.platform().Bytes("out.txt"), "written\r\n");
  EXPECT_EQ(io.ReadAll(in), Lines{"two"});
  io.Close(in);
}

TEST_P(TextEngineTest, LineEndIsCrLfAndNothingIsAddedAtClosing) {
  io.Put("out.txt", "old contents that creating empties\r\n");
  TextFile file;
  io.Create(file, "out.txt");
  EXPECT_EQ(io.platform().Bytes("out.txt"), "");
  io.Write(file, "Zone 1 Some Zone");
  io.LineEnd(file);
  // An empty write must leave no trace, neither in the file nor in the stored code.
  io.Write(file, "");
  io.Write(file, "x");
  io.LineEnd(file);
  io.Write(file, "tail");
  io.Close(file);
  EXPECT_EQ(textio::TakeResult(), 0);
  EXPECT_EQ(file.State(), FileState::kClosed);
  EXPECT_EQ(io.platform().Bytes("out.txt"), "Zone 1 Some Zone\r\nx\r\ntail");
  EXPECT_FALSE(file.WriteFailed());
}

TEST_P(TextEngineTest, DiskFilesReceive128BytePiecesAndTheRestAtClosing) {
  if (io.Windows()) GTEST_SKIP() << "Windows collects 32760 bytes";
  TextFile file;
  io.Create(file, "out.txt");
  const std::string line(98, 'a');  // with its line end, 100 bytes a line
  for (int i = 0; i < 3; ++i) {
    io.Write(file, line);
    io.LineEnd(file);  // a disk file is not written out at a line end
  }
  // Three lines of 100 bytes make 300. The buffer fills at 128 and 256, in the middle of a line
  // each time, and 44 bytes wait for the closing.
  EXPECT_EQ(io.platform().writes, (std::vector<std::string>{Rep(line + "\r\n", 3).substr(0, 128),
                                                            Rep(line + "\r\n", 3).substr(128, 128)}));
  io.Close(file);
  EXPECT_EQ(io.platform().writes.size(), 3u);
  EXPECT_EQ(io.platform().writes.back().size(), 44u);
  EXPECT_EQ(io.platform().Bytes("out.txt"), Rep(line + "\r\n", 3));

  // The byte that fills the buffer writes it out.
  io.platform().writes.clear();
  io.Create(file, "full.txt");
  io.Write(file, std::string(127, 'b'));
  EXPECT_TRUE(io.platform().writes.empty());
  io.Write(file, "b");
  EXPECT_EQ(io.platform().Bytes("full.txt"), std::string(128, 'b'));
  // The buffer is empty again at this point, so closing adds no bytes to the file.
  io.Close(file);
  EXPECT_EQ(io.platform().Bytes("full.txt"), std::string(128, 'b'));
  EXPECT_EQ(textio::TakeResult(), 0);
}

TEST_P(TextEngineTest, LineFlushFilesAreWrittenOutAtEveryLineEnd) {
  io.Put("CON", "", /*device=*/true);
  TextFile con;
  io.Create(con, "CON");
  if (io.Windows()) {
    EXPECT_FALSE(con.LineFlush());  // no named file gets line flush on Windows
    io.Write(con, "abc");
    io.LineEnd(con);
    EXPECT_TRUE(io.platform().writes.empty());
    io.Close(con);
    EXPECT_EQ(io.platform().Bytes("CON"), "abc\r\n");
    return;
  }
  EXPECT_TRUE(con.LineFlush());
  io.Write(con, "abc");
  EXPECT_TRUE(io.platform().writes.empty());
  io.LineEnd(con);
  EXPECT_EQ(io.platform().writes, std::vector<std::string>{"abc\r\n"});
  // 128 of the 200 characters go out when the buffer fills. The other 72 wait for the line end and
  // leave with it as a piece of 74 bytes.
  const std::string long_line(200, 'L');
  io.Write(con, long_line);
  EXPECT_EQ(io.platform().writes.size(), 2u);  // the first 128 bytes before the line end
  io.LineEnd(con);
  EXPECT_EQ(io.platform().writes,
            (std::vector<std::string>{"abc\r\n", long_line.substr(0, 128), long_line.substr(128) + "\r\n"}));
  io.Close(con);
  // The last line end emptied the buffer, so the closing has nothing to write and makes no call.
  EXPECT_EQ(io.platform().writes.size(), 3u);
  EXPECT_EQ(textio::TakeResult(), 0);
}

// A full disk on DOS and OS/2: the platform takes only part of a buffer.
TEST_P(TextEngineTest, PartialWriteOfADiskFileStores101) {
  if (io.Windows()) GTEST_SKIP() << "DOS and OS/2 only";
  TextFile file;
  io.Create(file, "out.txt");
  io.platform().space_left = 100;
  // The platform takes 100 bytes and reports no error. The layer compares the counts and stores
  // the policy's own code, and the 28 bytes left over are not tried again.
  io.Write(file, std::string(128, 'a'));
  EXPECT_EQ(textio::PeekResult(), 101);
  EXPECT_TRUE(file.WriteFailed());
  io.Write(file, std::string(200, 'b'));  // blocked: kept nowhere
  io.LineEnd(file);
  EXPECT_EQ(textio::TakeResult(), 101);
  io.platform().space_left = std::numeric_limits<size_t>::max();
  io.Write(file, "c");
  io.Close(file);
  EXPECT_EQ(textio::TakeResult(), 0);
  EXPECT_EQ(io.platform().Bytes("out.txt"), std::string(100, 'a') + "c");
}

TEST_P(TextEngineTest, PartialWriteOfALineFlushFileStoresNothing) {
  if (io.Windows()) GTEST_SKIP() << "DOS and OS/2 only";
  io.Put("PRN", "", /*device=*/true);
  TextFile prn;
  io.Create(prn, "PRN");
  io.platform().space_left = 3;
  io.Write(prn, "abcdef");
  io.LineEnd(prn);
  // Eight bytes are offered and three taken, the same shortfall as on a full disk. For a file with
  // line flush the layer does not compare the counts, so no code is stored and later writes are
  // not blocked.
  EXPECT_EQ(textio::TakeResult(), 0);
  EXPECT_FALSE(prn.WriteFailed());
  io.Write(prn, "next");
  io.LineEnd(prn);  // still tried
  EXPECT_EQ(io.platform().writes, (std::vector<std::string>{"abcdef\r\n", "next\r\n"}));
  io.Close(prn);
  EXPECT_EQ(textio::TakeResult(), 0);
}

// A write refused at the closing: the code is stored and the file is closed
// all the same.
TEST_P(TextEngineTest, RefusedWriteAtClosingStillCloses) {
  TextFile file;
  io.Create(file, "out.txt");
  io.Write(file, "abc");
  io.LineEnd(file);
  // Set after the writes, since the five bytes are still in the buffer on every target and meet
  // the refusal during Close.
  io.platform().write_fail_code = kWriteFault;
  io.Close(file);
  EXPECT_EQ(textio::TakeResult(), kWriteFault);
  // The flag outlives the closing, so a caller can still ask about it until the record is opened
  // again.
  EXPECT_TRUE(file.WriteFailed());
  EXPECT_EQ(file.State(), FileState::kClosed);
  EXPECT_EQ(io.platform().closed.size(), 1u);
  EXPECT_EQ(io.platform().Bytes("out.txt"), "");

  io.platform().write_fail_code = 0;
  io.Create(file, "out.txt");
  EXPECT_FALSE(file.WriteFailed());
  io.Close(file);
  EXPECT_EQ(textio::TakeResult(), 0);
}

// A system that writes behind may tell at the closing that bytes written
// earlier were lost: the file counts as not written.
TEST_P(TextEngineTest, RefusedClosingOfAWrittenFileIsAFailedWrite) {
  TextFile file;
  io.Create(file, "out.txt");
  io.Write(file, "abc");
  // The write of "abc" during Close succeeds and just the closing itself is refused, so the flag
  // must come from the closing's code.
  io.platform().close_fail_code = kWriteFault;
  io.Close(file);
  EXPECT_EQ(textio::TakeResult(), kWriteFault);
  EXPECT_TRUE(file.WriteFailed());
  EXPECT_EQ(file.State(), FileState::kClosed);
}

TEST_P(TextEngineTest, RefusedWriteOfAFullBufferIsLost) {
  TextFile file;
  io.Create(file, "out.txt");
  io.platform().write_fail_code = kWriteFault;
  io.Write(file, std::string(io.Capacity(), 'a'));  // fills the buffer: written out at once
  // One call on every target, by different ways: DOS and OS/2 fill the buffer and write it out,
  // while Windows finds nothing collected and passes the new bytes straight to the platform.
  EXPECT_EQ(io.platform().writes.size(), 1u);
  EXPECT_EQ(textio::TakeResult(), kWriteFault);
  EXPECT_TRUE(file.WriteFailed());
  io.platform().write_fail_code = 0;
  io.Write(file, "after");
  io.Close(file);
  EXPECT_EQ(textio::TakeResult(), 0);
  EXPECT_EQ(io.platform().Bytes("out.txt"), "after");
}

TEST_P(TextEngineTest, WindowsCollects32760Bytes) {
  if (!io.Windows()) GTEST_SKIP() << "Windows only";
  TextFile file;
  io.Create(file, "out.txt");
  EXPECT_EQ(io.platform().buffer_sizes, std::vector<uint32_t>{32760});
  io.Write(file, std::string(32759, 'a'));
  EXPECT_TRUE(io.platform().writes.empty());
  // 32759 + 1 reaches the capacity, so the collected bytes go out first and the new byte follows
  // in a call of its own.
  io.Write(file, "b");  // fills the buffer
  EXPECT_EQ(io.platform().Bytes("out.txt"), std::string(32759, 'a') + "b");
  io.Write(file, "xy");
  // "xy" is only collected: 0 + 2 is below the capacity again after the buffer was written out.
  EXPECT_EQ(io.platform().Bytes("out.txt").size(), 32760u);
  io.Write(file, std::string(40000, 'c'));  // what has collected and the new bytes go at once
  EXPECT_EQ(io.platform().Bytes("out.txt"), std::string(32759, 'a') + "b" + "xy" + std::string(40000, 'c'));
  io.Write(file, "tail");
  io.LineEnd(file);
  io.Close(file);
  EXPECT_EQ(textio::TakeResult(), 0);
  // The parts are the 32760 bytes, "xy", the 40000 and the six bytes of "tail" with its line end,
  // which go out at the closing.
  EXPECT_EQ(io.platform().Bytes("out.txt").size(), 32760u + 2 + 40000 + 6);
  EXPECT_EQ(io.platform().buffers_given_back, 1);

  // Reading takes a buffer of the same size and fills it in one call.
  io.Put("in.txt", Rep("line\r\n", 10));
  io.OpenRead(file, "in.txt");
  EXPECT_EQ(io.ReadAll(file).size(), 10u);
  EXPECT_EQ(io.platform().read_requests.front(), 32760u);
  io.Close(file);
  EXPECT_EQ(io.platform().buffer_sizes.size(), 2u);
}

TEST_P(TextEngineTest, StandardOutput) {
  TextFile out;
  // The handle is bound without a name or a platform opening. On Windows this also means no
  // buffer, a capacity of 0, which sends each write straight through.
  textio::OpenStandard(io.target(), out, FileState::kWriting, kStdoutHandle);
  io.Write(out, "abc");
  if (io.Windows()) {
    // Unbuffered: every write goes out at once, and no buffer is taken.
    EXPECT_EQ(io.platform().Bytes(kStdoutName), "abc");
    io.LineEnd(out);
    EXPECT_EQ(io.platform().writes, (std::vector<std::string>{"abc", "\r\n"}));
    EXPECT_TRUE(io.platform().buffer_sizes.empty());
  } else {
    EXPECT_EQ(io.platform().Bytes(kStdoutName), "");
    io.LineEnd(out);
    EXPECT_EQ(io.platform().Bytes(kStdoutName), "");  // redirected to a disk file: no line flush
  }
  io.Close(out);
  EXPECT_EQ(io.platform().Bytes(kStdoutName), "abc\r\n");
  EXPECT_TRUE(io.platform().closed.empty());  // the standard handle stays open
  EXPECT_EQ(textio::TakeResult(), 0);

  if (io.Windows()) return;
  // On a console DOS and OS/2 flush standard output at every line end.
  io.platform().files[kStdoutName].device = true;
  // Whether to flush at line ends is decided while binding, so the record is opened again after
  // the device mark was set.
  textio::OpenStandard(io.target(), out, FileState::kWriting, kStdoutHandle);
  EXPECT_TRUE(out.LineFlush());
  io.Write(out, "Zone 2");
  io.LineEnd(out);
  EXPECT_EQ(io.platform().Bytes(kStdoutName), "abc\r\nZone 2\r\n");
  io.Close(out);
}

TEST_P(TextEngineTest, EmptyNameOpensTheStandardHandlesOnDosAndOs2) {
  if (io.Windows()) GTEST_SKIP() << "DOS and OS/2 only";
  io.Put(kStdinName, "typed\r\n");
  TextFile in, out;
  io.OpenRead(in, "");
  io.Create(out, "");
  EXPECT_EQ(textio::TakeResult(), 0);
  // An empty name is a request for a standard handle here, so neither platform opening may be
  // called with it.
  EXPECT_TRUE(io.platform().opened.empty());
  EXPECT_EQ(in.Handle(), kStdinHandle);
  EXPECT_EQ(out.Handle(), kStdoutHandle);
  EXPECT_EQ(io.ReadAll(in), Lines{"typed"});
  io.Write(out, "shown");
  io.Close(out);
  io.Close(in);
  EXPECT_EQ(io.platform().Bytes(kStdoutName), "shown");
  // Closing writes the buffered output but keeps the standard handles open, since later openings
  // with an empty name use them again.
  EXPECT_TRUE(io.platform().closed.empty());
  EXPECT_EQ(textio::TakeResult(), 0);
}

TEST_P(TextEngineTest, ErasingAMissingFileStoresFileNotFound) {
  TextFile file;
  io.Name(file, "gone.txt");
  io.Erase(file);
  EXPECT_EQ(file.State(), FileState::kClosed);
  EXPECT_EQ(textio::TakeResult(), 2);
  EXPECT_EQ(textio::TakeResult(), 0);
}

}  // namespace
