// The runtime interface: every operation through which the driver and the
// extraction run reach their platform. Each target (runtime/dos, runtime/os2,
// runtime/win32) and the native edition (runtime/native) implements it; a
// deliverable links exactly one.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"
#include "vocabulary/crc_verdict.h"

// ---------------------------------------------------------------------------
// Start-up and argument words

// The edition's start-up, called by the entry point before anything else, with
// the process arguments: a target's stand-in turns them into what its system
// would have given the program (DOS command tail, OS/2 command-line area, Windows
// command line); the native edition takes them as they are. Readies StandardInput
// and StandardOutput (and StandardError, natively) and installs the edition's
// failure handling.
void StartUp(int argc, char** argv);

int ArgumentCount();
// The i-th word (1-based); empty beyond the count.
ShortText ArgumentWord(int i);
// Whether the i-th word is longer than a text holds, and so cut.
bool ArgumentCut(int i);

// ---------------------------------------------------------------------------
// The edition: how the program meets whoever started it. The three targets
// keep their platforms' ways; the native edition those of this system.

struct Edition {
  // Unix habits on the command line besides the DOS switches: options with
  // "-" and "--", "--" ending them, "-" naming standard input or output, and
  // a word that starts with "/" and holds another "/" taken for a path.
  bool unix_command_line;
  // This system's console: lines of console text end with a line feed, and
  // messages are diagnostics, one line on standard error that starts with
  // the program's name and names the file concerned; names from outside (a
  // file's, a zone's) are shown with their controls escaped. Else the
  // targets' way: CR LF, messages as console lines on standard output, and
  // every text as it is.
  bool unix_console;
  // A list without any Zone, Region or Host line is refused, rather than
  // giving an empty information file.
  bool refuses_lists_without_records;
};

const Edition& ThisEdition();

// ---------------------------------------------------------------------------
// Text files

enum class FileState : uint8_t { kClosed, kReading, kWriting };

inline constexpr int kInlineBufferSize = 128;
// Bytes after the inline buffer that are never filled: the line reader looks at
// sixteen bytes at a time, up to the buffer's last byte.
inline constexpr int kInlineBufferSlack = 15;

namespace text_layer {
class TextLayer;
}

// One text file: its name, its state, its handle and its transfer buffer. Only
// the text layer reaches inside; the program reads what it decides on.
class TextFile {
 public:
  FileState State() const { return state_; }
  // Sticky since the last opening: a read or a write of this file failed.
  bool ReadFailed() const { return read_failed_; }
  bool WriteFailed() const { return write_failed_; }
  // The code of the failure that made a read or a write fail.
  int FailureCode() const { return failure_code_; }
  // Written out at every line end (a character device, or a pipe on OS/2).
  bool LineFlush() const { return line_flush_; }
  intptr_t Handle() const { return handle_; }

 private:
  friend class text_layer::TextLayer;

  char name_[kShortTextCapacity + 1] = {};  // zero-terminated, cut to the edition's limit
  bool named_ = false;
  FileState state_ = FileState::kClosed;
  intptr_t handle_ = 0;

  // Transfer buffer: the inline bytes on DOS and OS/2, a block taken at opening on
  // Windows and natively; `capacity_` 0 means the file is unbuffered.
  uint8_t inline_buffer_[kInlineBufferSize + kInlineBufferSlack] = {};
  uint8_t* buffer_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t position_ = 0;  // next byte to read or to fill
  uint32_t valid_ = 0;     // bytes read into the buffer

  bool line_flush_ = false;
  bool end_mark_met_ = false;  // Windows: the skip step stopped at Ctrl-Z
  bool read_failed_ = false;
  bool write_failed_ = false;
  int failure_code_ = 0;
};

extern TextFile StandardInput;
extern TextFile StandardOutput;
// Open only where the edition has this system's console.
extern TextFile StandardError;

void AssignName(TextFile& file, const ShortText& name);
void OpenForReading(TextFile& file);
// Opening a nodelist: as OpenForReading on the targets; the native edition
// also takes a folder or a name without its day number (the newest list
// there), and a list archived or compressed, and tells what it found and why
// it failed in the list's report (ReportOf).
void OpenListForReading(TextFile& file);
// The native edition's list before the one OpenListForReading opens on the
// same name: the newest dated before it among the lists there (for the
// changes since last week's list); refused, told in the report, where there
// is none. The targets' command line never asks for it: they open the file
// named, as OpenListForReading.
void OpenListBeforeForReading(TextFile& file);
// The native edition's week of a history database: the list that the history
// database named holds for `date` (YYYY-MM-DD), the week recorded on it or,
// where none was, the newest before it; refused, told in the report, where
// none was recorded before it or the file is no history database. The
// targets' command line never asks for it: they open the file named, as
// OpenListForReading.
void OpenListOfWeekForReading(TextFile& file, const ShortText& date);
// Creating a file for writing. The new file takes its name when it is
// committed: until then a file that bears the name stays exactly as it was, and
// a new file that is closed, erased or left by the program's ending without
// being committed is dropped. A name that is not a file (a device) is written
// directly.
void CreateForWriting(TextFile& file);
// The same where the name must stay free: a file of that name, there already
// or appearing before the commit, is never replaced; creating or committing
// then stores kNameTaken.
void CreateNewForWriting(TextFile& file);
ShortText ReadLine(TextFile& file);
// The next line as ReadLine reads it, but whole, whatever its length: its
// bytes handed to `take` in pieces, in order (none for an empty line), so
// that no edition's string type bounds it. ReadLine's text is the first 255
// of them. The native edition reads node lines so; the targets never ask.
using LinePieces = void (*)(void* context, const char* bytes, uint32_t size);
void ReadWholeLine(TextFile& file, LinePieces take, void* context);
// The lines ahead that the file's buffer already holds whole, each as
// ReadWholeLine would read it but handed in one piece, while `take` says go
// on; how many were handed (each is read). None where the next line is not
// buffered whole, holds an end mark or is the last before one: ReadWholeLine
// reads it. Made for reading a list's every line at the pace of its bytes.
using BufferedLine = bool (*)(void* context, const char* bytes, uint32_t size);
uint32_t ReadBufferedLines(TextFile& file, BufferedLine take, void* context);

// What may start a line worth reading: a set of bytes for each of a line's
// first three places.
class LineStarts {
 public:
  // Lines whose first byte is one of `bytes`.
  constexpr explicit LineStarts(const char* bytes) {
    for (; *bytes != '\0'; ++bytes) places_[static_cast<uint8_t>(*bytes)] |= 1;
    for (uint8_t& place : places_) place |= kLaterPlaces;
    MakeHalves();
  }
  // Lines that may begin with one of the space-separated `words`, their
  // letters in either case: a line of the words' first bytes but another
  // second or third is passed over too ("Hub," for "HOST").
  static constexpr LineStarts OfWords(const char* words) {
    LineStarts starts("");
    for (uint8_t& place : starts.places_) place = 0;
    int place = 0;
    for (; *words != '\0'; ++words) {
      if (*words == ' ') {
        starts.AllowAfter(place);
        place = 0;
        continue;
      }
      if (place < kPlaces) starts.AllowEitherCase(place, static_cast<uint8_t>(*words));
      ++place;
    }
    starts.AllowAfter(place);
    starts.MakeHalves();
    return starts;
  }
  constexpr bool Has(uint8_t c) const { return (places_[c] & 1) != 0; }
  // Whether `c` may stand at `place` (0 the first byte, up to 2).
  constexpr bool Allows(int place, uint8_t c) const { return (places_[c] >> place & 1) != 0; }
  // The first place's bytes as two tables of sixteen, by the low and the high
  // half of a byte: a byte is one of them where its halves' entries share a
  // bit, as a vector shuffle looks them up. They tell only where the high
  // halves' rows of low halves are no more than eight kinds.
  constexpr const uint8_t* LowHalves() const { return low_halves_; }
  constexpr const uint8_t* HighHalves() const { return high_halves_; }
  constexpr bool HalvesTell() const { return halves_tell_; }

 private:
  static constexpr int kPlaces = 3;
  static constexpr uint8_t kLaterPlaces = 6;  // bits of the second and third place

  constexpr void AllowEitherCase(int place, uint8_t c) {
    places_[c] |= static_cast<uint8_t>(1 << place);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      places_[c ^ 0x20] |= static_cast<uint8_t>(1 << place);
  }
  // A word shorter than the places leaves the places after it free.
  constexpr void AllowAfter(int length) {
    for (int place = length; place > 0 && place < kPlaces; ++place)
      for (uint8_t& bits : places_) bits |= static_cast<uint8_t>(1 << place);
  }

  constexpr void MakeHalves() {
    uint16_t kinds[8] = {};
    int kind_count = 0;
    for (int high = 0; high < 16; ++high) {
      uint16_t row = 0;  // the low halves that go with this high half
      for (int low = 0; low < 16; ++low)
        if (Has(static_cast<uint8_t>(high << 4 | low))) row = static_cast<uint16_t>(row | 1 << low);
      if (row == 0) continue;
      int kind = 0;
      while (kind < kind_count && kinds[kind] != row) ++kind;
      if (kind == 8) {
        halves_tell_ = false;
        return;
      }
      if (kind == kind_count) kinds[kind_count++] = row;
      high_halves_[high] = static_cast<uint8_t>(1 << kind);
      for (int low = 0; low < 16; ++low)
        if (row >> low & 1) low_halves_[low] = static_cast<uint8_t>(low_halves_[low] | 1 << kind);
    }
    halves_tell_ = true;
  }

  uint8_t places_[256] = {};
  uint8_t low_halves_[16] = {};
  uint8_t high_halves_[16] = {};
  bool halves_tell_ = false;
};

// As reading each line that cannot start as `starts` allows and dropping
// it, while AtEnd is false. True when the next line may start so (which
// only its first byte may tell, where the bytes after it are not read yet);
// false when AtEnd became true (which then need not be asked again: at the
// end of a terminal's input each asking may read once more). Only the line
// ends are looked for.
bool SkipLinesUnless(TextFile& file, const LineStarts& starts);
bool AtEnd(TextFile& file);
void WriteText(TextFile& file, const ShortText& text);
void WriteChar(TextFile& file, char c);
void WriteLineEnd(TextFile& file);
// Writes out what waits and hands it to the system; a created file takes its
// name now, with everything written in it. A failure stores its code.
void CommitFile(TextFile& file);
// Whether the commit just made of `file` found the file of its name holding
// the very bytes written, and left it as it was (the native edition; never
// on the targets).
bool LeftAsItWas(const TextFile& file);
// A list read up to its end mark is read on to its physical end where the
// edition unwraps it (an archive's member, so that what unpacked it is
// judged too), once however often it is asked; a failure there is a failed
// read. Nothing on the targets.
void FinishReading(TextFile& file);
void CloseFile(TextFile& file);
void EraseFile(TextFile& file);

// True when the name given to `named` denotes the very file that `open_file` has
// open (the same file, whatever the spelling: links and "./" count).
bool IsSameFile(const TextFile& open_file, const TextFile& named);

// What the edition learned of the list that OpenListForReading last opened
// on a file, as one value: asked while the list is open, all of it; once the
// file is closed, why the list failed. The texts are zero-terminated and
// the edition's: they last while the list is open (a failure's, until the
// file opens a list again). The targets read the file
// named and nothing more: their report is empty
// (runtime/common/list_questions_plain.cc).
struct ListReport {
  // The files read: the list, then the diffs applied to it in order; none
  // for standard input.
  const char* const* files = nullptr;
  int file_count = 0;
  // What the list's first line states, as soon as it has been read: the day
  // number (0: none) and the date (year 0: none).
  int day_number = 0;
  int year = 0, month = 0, day = 0;
  // The CRC the first line states against that of the list, once
  // FinishReading has read it to its end; unchecked before.
  CrcVerdict verdict = CrcVerdict::kUnchecked;
  uint16_t stated = 0;
  uint16_t computed = 0;
  // The list is a week rebuilt from a history database, the one file read.
  bool history = false;
  // Why opening or reading the list failed, where it did.
  enum class Failure : uint8_t {
    kNone,
    kFailed,   // the list could not be opened or read
    kRefused,  // the list is refused for what it is: the reason stands by itself
  };
  Failure failure = Failure::kNone;
  // The file the failure concerns where it is not the name given (a list
  // found in a folder, a diff applied to it); empty otherwise.
  const char* subject = "";
  const char* reason = "";  // in words
};
ListReport ReportOf(const TextFile& list);

// ---------------------------------------------------------------------------
// Error state

// The code every edition stores when a name that was to stay free is taken
// (file exists).
inline constexpr int kNameTaken = 80;

// The code of the last failure, 0 when clear; the state is cleared.
int TakeIOResult();
// A failure code in words, for a message; empty where the edition has none.
// A list's failure is told by its report instead.
ShortText FailureReason(int code);
// DOS and OS/2: ends the program with the run-time failure report when the error
// state is set. Windows and the native edition: does nothing (the usage screen is
// not checked there).
void CheckIO();

// Windows: while set, a failing file operation raises an exception instead of
// only setting the error state. The other editions ignore it.
void SetIOCheck(bool on);

// ---------------------------------------------------------------------------
// Endings (never return)

[[noreturn]] void EndProgram(int status);

// DOS and OS/2: ends the program with the run-time failure report, the code
// being the exit status; `code_address` is the program's code it is charged to.
[[noreturn]] void EndWithFailure(int code, const void* code_address);

// Runs the driver: on Windows inside the one exception frame that covers the
// whole run, whose handler reports the failure that reaches it and ends the
// program; on DOS, OS/2 and natively a plain call (runtime/common/run_protected_plain.cc).
// Should `run` return, the program ends with status 0.
[[noreturn]] void RunProtected(void (*run)());
