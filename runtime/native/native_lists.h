// The native edition's lists, on the handles of its file calls
// (runtime/native/native_files.cc): what those calls do with a list's handle.
#pragma once

#include <cstdint>

namespace native_lists {

// Whether `handle` is a list's, which only these calls take.
bool IsList(intptr_t handle);
// The platform's read, close and same-file check of a list: a failed read
// answers its code and keeps why for the list's report.
int Read(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got);
void Close(intptr_t handle);
// Whether the file of this device and file number is one read for the list.
bool HasRead(intptr_t handle, uint64_t device, uint64_t index);
// Whether any list open now read that file.
bool AnyHasRead(uint64_t device, uint64_t index);

// Closes every list still open and forgets every report, as a process that
// starts has none: the in-process tests start the program many times in one
// process.
void CloseAll();

}  // namespace native_lists
