// libarchive, loaded when an input is not plainly a list: a plain list, the
// usual input, then pays nothing for the library and the fifteen it brings
// (the compressions, libxml2, ICU), whose loading and relocating took longer
// than reading a whole 3 MB list. The Debian package still depends on it.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace list_input {

// Laid out by hand: the formatter would stagger this list.
// clang-format off
#define GRENLIX_ARCHIVE_FUNCTIONS(X)                                                                \
  X(archive_entry_filetype) X(archive_entry_is_encrypted) X(archive_entry_pathname)                \
  X(archive_entry_pathname_utf8) X(archive_entry_size) X(archive_entry_size_is_set)                 \
  X(archive_error_string) X(archive_filter_count) X(archive_filter_name) X(archive_format)         \
  X(archive_read_data) X(archive_read_free) X(archive_read_new) X(archive_read_next_header)        \
  X(archive_read_open1) X(archive_read_open_memory) X(archive_read_set_callback_data)              \
  X(archive_read_set_read_callback) X(archive_read_set_seek_callback)                              \
  X(archive_read_set_skip_callback) X(archive_read_support_filter_bzip2)                           \
  X(archive_read_support_filter_compress) X(archive_read_support_filter_gzip)                      \
  X(archive_read_support_filter_lz4) X(archive_read_support_filter_lzip)                           \
  X(archive_read_support_filter_lzma) X(archive_read_support_filter_xz)                            \
  X(archive_read_support_filter_zstd) X(archive_read_support_format_7zip)                          \
  X(archive_read_support_format_cab) X(archive_read_support_format_lha)                            \
  X(archive_read_support_format_rar) X(archive_read_support_format_rar5)                           \
  X(archive_read_support_format_raw) X(archive_read_support_format_tar)                            \
  X(archive_read_support_format_zip) X(archive_set_error)
// clang-format on

struct ArchiveLibrary {
#define GRENLIX_ARCHIVE_MEMBER(name) decltype(&::name) name;
  GRENLIX_ARCHIVE_FUNCTIONS(GRENLIX_ARCHIVE_MEMBER)
#undef GRENLIX_ARCHIVE_MEMBER
};

// The library, loaded on the first call; nullptr, with *reason set, when it
// or one of its functions cannot be found.
const ArchiveLibrary* LoadArchiveLibrary(std::string* reason);

}  // namespace list_input
