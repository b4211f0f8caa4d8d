// The line reader of the edition this fuzzer is built for (the one text layer
// with the edition's policy, its file calls and stand-in, if any) on arbitrary file
// bytes over the in-memory host: reading ends, no line holds more than 255
// characters or a byte that ends a line there, the lines come from the file
// in order, they are the same whether the platform delivers whole blocks, one
// byte at a time or pieces of any size, and a read that fails part-way only
// cuts the lines short.
//
// Input: one byte not used, the size of the pieces, a 16-bit little-endian
// byte position from which reads fail (FFFF: never), then the file's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/require.h"
#include "host/testing/memory_host.h"
#include "runtime/common/text_layer.h"
#include "runtime/runtime.h"

namespace {

std::vector<std::string> ReadAll(const std::string& bytes, uint32_t piece, size_t fails_at) {
  memory::World world;
  world.files["f"].bytes = bytes;
  world.read_piece = piece;
  world.read_fails_at = fails_at;
  memory::Use(world);
  text_layer::ClearResult();
  TextFile file;
  AssignName(file, "f");
  OpenForReading(file);
  Require(TakeIOResult() == 0);
  std::vector<std::string> lines;
  while (!AtEnd(file)) {
    lines.emplace_back(ReadLine(file).View());
    Require(lines.size() <= bytes.size() + 1);  // every line but an empty file's takes a byte
  }
  CloseFile(file);
  text_layer::ClearResult();
  return lines;
}

void StartOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  static memory::World world;
  memory::Use(world);
  char program[] = "grenlix";
  char* argv[] = {program, nullptr};
  StartUp(1, argv);
  text_layer::SetIOCheck(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  StartOnce();
  const uint32_t piece = data[1];
  const size_t fails_at = static_cast<size_t>(data[2] | data[3] << 8);
  const std::string bytes(reinterpret_cast<const char*>(data + 4), size - 4);
  const bool windows = ThisEditionFiles().policy.line_ends == LineEnds::kCarriageReturnOrLineFeed;
  const bool mark_is_text =
      ThisEditionFiles().policy.end_mark == EndMarkRule::kEndsInputAtLineStart;

  const std::vector<std::string> lines = ReadAll(bytes, 0, memory::kUnlimited);
  size_t from = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    Require(line.size() <= 255);
    Require(line.find('\r') == std::string::npos);
    if (windows) {
      Require(line.find('\n') == std::string::npos);
      if (mark_is_text) {
        // The native edition: Ctrl-Z is text inside a line, and ends the file where a line starts.
        Require(line.empty() || line[0] != '\x1a');
      } else {
        // Ctrl-Z stays in a line only as the whole text of the file's first line.
        Require(line.find('\x1a') == std::string::npos || (i == 0 && line == "\x1a"));
      }
    } else {
      Require(line.find('\x1a') == std::string::npos);
    }
    if (line == "\x1a") continue;
    size_t at = bytes.find(line, from);
    Require(at != std::string::npos);
    from = at + line.size();
  }

  Require(ReadAll(bytes, 1, memory::kUnlimited) == lines);
  if (piece > 1) Require(ReadAll(bytes, piece, memory::kUnlimited) == lines);

  if (fails_at != 0xFFFF) {
    std::vector<std::string> cut = ReadAll(bytes, piece, fails_at);
    Require(cut.size() <= lines.size());
    for (size_t i = 0; i < cut.size(); ++i) {
      if (i + 1 < cut.size()) {
        Require(cut[i] == lines[i]);
      } else {
        Require(lines[i].compare(0, cut[i].size(), cut[i]) == 0);
      }
    }
  }
  return 0;
}
