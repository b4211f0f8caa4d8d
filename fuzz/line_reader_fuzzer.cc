// Each target's line reader (the one text-file layer with the target's
// policy) on arbitrary file bytes over the in-memory platform: reading ends,
// no line holds more than 255 characters or a byte that ends a line there,
// the lines come from the file in order, they are the same whether the
// platform delivers whole blocks, one byte at a time or pieces of any size,
// and a read that fails part-way only cuts the lines short.
//
// Input: the target (0 DOS, 1 OS/2, 2 Windows; modulo 3), the size of the
// pieces, a 16-bit little-endian byte position from which reads fail (FFFF:
// never), then the file's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/text_engine.h"
#include "tests/faults/memory_runtime.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

std::vector<std::string> ReadAll(memory::Target target, const std::string& bytes, const memory::Faults& faults) {
  memory::World world;
  world.files["f"].bytes = bytes;
  world.faults = faults;
  const TextTarget& t = memory::TargetFor(target, world);
  TextFile file;
  textio::AssignName(t, file, "f");
  textio::Open(t, file, FileState::kReading);
  Require(textio::TakeResult() == 0);
  std::vector<std::string> lines;
  while (!textio::AtEnd(t, file)) {
    ShortText line = textio::ReadLine(t, file);
    lines.emplace_back(line.View());
    Require(lines.size() <= bytes.size() + 1);  // every line but an empty file's takes a byte
  }
  textio::Close(t, file);
  textio::ClearResult();
  Require(world.buffers_out == 0);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const auto target = static_cast<memory::Target>(data[0] % 3);
  const uint32_t piece = data[1];
  const size_t fails_at = static_cast<size_t>(data[2] | data[3] << 8);
  const std::string bytes(reinterpret_cast<const char*>(data + 4), size - 4);
  const bool windows = target == memory::Target::kWin32;

  const std::vector<std::string> lines = ReadAll(target, bytes, {});
  size_t from = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    Require(line.size() <= 255);
    Require(line.find('\r') == std::string::npos);
    if (windows) {
      Require(line.find('\n') == std::string::npos);
      // Ctrl-Z stays in a line only as the whole text of the file's first line.
      Require(line.find('\x1a') == std::string::npos || (i == 0 && line == "\x1a"));
    } else {
      Require(line.find('\x1a') == std::string::npos);
    }
    if (line == "\x1a") continue;
    size_t at = bytes.find(line, from);
    Require(at != std::string::npos);
    from = at + line.size();
  }

  memory::Faults one_byte;
  one_byte.read_chunk = 1;
  Require(ReadAll(target, bytes, one_byte) == lines);
  if (piece > 1) {
    memory::Faults pieces;
    pieces.read_chunk = piece;
    Require(ReadAll(target, bytes, pieces) == lines);
  }

  if (fails_at != 0xFFFF) {
    memory::Faults failing;
    failing.read_fails_at = fails_at;
    failing.read_chunk = piece;
    std::vector<std::string> cut = ReadAll(target, bytes, failing);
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
