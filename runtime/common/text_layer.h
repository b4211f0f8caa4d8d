// The text layer, written once for the three targets and the native edition.
// What differs between the editions is a TextPolicy (data) and the
// PlatformFiles calls of each one's platform; each hands both over as its
// EditionFiles. An edition's own steps beyond its platform's calls (the
// native edition's lists: runtime/native/native_lists.cc) are handed to the
// operation that takes them instead.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"
#include "vocabulary/line_ends.h"

enum class EndMarkRule : uint8_t {
  kEndsInput,              // Ctrl-Z ends the file wherever it stands
  kEndsInputAfterLineEnd,  // only where the skip step meets it; inside a line's text it ends that
                           // line
  kEndsInputAtLineStart,   // at the start of the file or right after a line end; inside a line
                           // it is text
};

enum class ErrorRule : uint8_t {
  kKeptUntilTaken,       // stays until TakeIOResult; blocks reads and writes meanwhile
  kClearedPerOperation,  // each operation but erasing starts by clearing it
};

// Codes stored when the layer itself is misused.
struct MisuseCodes {
  int never_named;
  int not_open;
  int not_reading;
  int not_writing;
};

struct TextPolicy {
  int name_limit;        // characters of a name kept
  uint32_t buffer_size;  // transfer buffer of a named file
  bool buffer_inline;    // the buffer lives inside the record (else taken at opening)
  LineEnds line_ends;
  EndMarkRule end_mark;
  ErrorRule error_rule;
  MisuseCodes misuse;
  int partial_write_code;       // stored when a disk file takes only part of a write; 0: never
  bool empty_name_is_standard;  // an empty name opens handle 0 (reading) or 1 (writing)
};

// What creating a file does to a file that bears its name.
enum class ExistingFile : uint8_t {
  kReplaced,  // replaced by the new file once it is committed
  kKept,      // kept: the name must be free, when creating and when committing
};

// The ways of opening a file record.
enum class Opening : uint8_t {
  kReading,      // an existing file
  kCreating,     // a new file, replacing the one of its name once committed
  kCreatingNew,  // a new file, where the name must stay free
};

// An edition's own way to open a file for reading, in place of its
// platform's open_existing: 0 and a handle that the platform's calls then
// read and close, or the code to store. `context` is handed back to `open`.
struct OwnOpening {
  int (*open)(void* context, const char* name, intptr_t* handle);
  void* context;
};

// Which run-time failure a failed file operation raises while the I/O check is on.
enum class CheckedFailure : uint8_t { kInOut, kFileNotFound, kInvalidFileName };

// An edition's calls to its platform. Each returns 0 or the code to store.
struct PlatformFiles {
  int (*open_existing)(const char* name, intptr_t* handle);
  int (*create)(const char* name, ExistingFile existing, intptr_t* handle);
  int (*read)(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got);
  int (*write)(intptr_t handle, const uint8_t* bytes, uint32_t size, uint32_t* written);
  // Hands what was written to the system; a created file takes its name here.
  int (*commit)(intptr_t handle);
  int (*close)(intptr_t handle);
  int (*erase)(const char* name);
  bool (*needs_line_flush)(intptr_t handle);  // asked once a file is open for writing
  bool (*is_kept_open)(intptr_t handle);      // standard handles, never handed to the close
  bool (*same_file)(intptr_t handle, const char* name);
  // Windows only (else null): raises the run-time failure; never returns.
  void (*raise_checked)(int code, CheckedFailure kind);
  // Windows and native only (else null): the transfer buffer of a named file.
  uint8_t* (*take_buffer)(uint32_t size);
  void (*give_back_buffer)(uint8_t* buffer);
};

struct EditionFiles {
  TextPolicy policy;
  PlatformFiles platform;
};

// The edition this deliverable was built for; defined by each edition's runtime.
const EditionFiles& ThisEditionFiles();

// Each edition's text files: its policy with its platform's calls.
const EditionFiles& DosFiles();
const EditionFiles& Os2Files();
const EditionFiles& Win32Files();
const EditionFiles& NativeFiles();

namespace text_layer {

void AssignName(const EditionFiles& edition, TextFile& file, const ShortText& name);
void Open(const EditionFiles& edition, TextFile& file, Opening opening);
// Opens `file` for reading by the edition's own way.
void OpenOwnWay(const EditionFiles& edition, TextFile& file, const OwnOpening& opening);
// Binds a record to a standard handle without asking the platform to open anything.
void OpenStandard(const EditionFiles& edition, TextFile& file, FileState mode, intptr_t handle);
ShortText ReadLine(const EditionFiles& edition, TextFile& file);
void ReadWholeLine(const EditionFiles& edition, TextFile& file, LinePieces take, void* context);
uint32_t ReadBufferedLines(const EditionFiles& edition, TextFile& file, BufferedLine take,
                           void* context);
bool SkipLinesUnless(const EditionFiles& edition, TextFile& file, const LineStarts& starts);
bool AtEnd(const EditionFiles& edition, TextFile& file);
void Write(const EditionFiles& edition, TextFile& file, const char* bytes, uint32_t size);
void WriteLineEnd(const EditionFiles& edition, TextFile& file);
void Commit(const EditionFiles& edition, TextFile& file);
// `read_on` (null where the edition has none) reads on past the end mark of
// the file's handle; a failure there is a failed read of the file.
void FinishReading(const EditionFiles& edition, TextFile& file, int (*read_on)(intptr_t handle));
void Close(const EditionFiles& edition, TextFile& file);
void Erase(const EditionFiles& edition, TextFile& file);
// True when the name given to `named` denotes the file that `open_file` has open.
bool SameFile(const EditionFiles& edition, const TextFile& open_file, const TextFile& named);

int TakeResult();
int PeekResult();
void ClearResult();
void SetIOCheck(bool on);
bool IOCheckOn();

}  // namespace text_layer
