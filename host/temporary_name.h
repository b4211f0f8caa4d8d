// The name under which a file is written until it is put in place: in the same
// folder as the file it will replace (so that one rename puts it there), named
// after it and after the process that writes it, NAME.grenlix-PID.tmp, or
// NAME.grenlix-PID-N.tmp when that is taken. A name too long for the folder's
// entries has its NAME part shortened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// How many names a writer tries, one attempt number after another, before it
// gives up on finding a free one.
inline constexpr int kTemporaryNameAttempts = 100;

// `separators` are the characters that end a folder part of a path. False when
// the result does not fit `size` bytes.
inline bool TemporaryNameBeside(const char* final_path, uint32_t process_id, int attempt,
                                const char* separators, char* out, size_t size) {
  constexpr size_t kLongestEntry = 255;
  size_t folder_length = 0;
  for (size_t i = 0; final_path[i] != '\0'; ++i) {
    if (std::strchr(separators, final_path[i]) != nullptr) folder_length = i + 1;
  }
  const char* base = final_path + folder_length;
  char suffix[40];
  if (attempt == 0) {
    std::snprintf(suffix, sizeof suffix, ".grenlix-%u.tmp", process_id);
  } else {
    std::snprintf(suffix, sizeof suffix, ".grenlix-%u-%d.tmp", process_id, attempt);
  }
  size_t base_length = std::strlen(base);
  const size_t suffix_length = std::strlen(suffix);
  if (base_length + suffix_length > kLongestEntry) base_length = kLongestEntry - suffix_length;
  const size_t total = folder_length + base_length + suffix_length;
  if (total + 1 > size) return false;
  std::memcpy(out, final_path, folder_length + base_length);
  std::memcpy(out + folder_length + base_length, suffix, suffix_length + 1);
  return true;
}
