// Files the list input's tests make for themselves: a fresh folder, lists
// read from the shared real nodelists, and archives and compressed copies
// written with libarchive at test time (none is kept in the tree).
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef GRENLIX_DATA_DIR
#error "GRENLIX_DATA_DIR must name the folder of the real nodelists"
#endif

namespace list_input {
namespace testing_files {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// One of the real nodelists; the test fails when it is missing.
inline std::string RealList(const char* name) {
  std::string bytes = ReadFile(std::string(GRENLIX_DATA_DIR) + "/" + name);
  EXPECT_FALSE(bytes.empty()) << "missing real nodelist " << name << " in " << GRENLIX_DATA_DIR;
  return bytes;
}

inline std::string RealListPath(const char* name) {
  return std::string(GRENLIX_DATA_DIR) + "/" + name;
}

struct Member {
  std::string name;  // a name ending in '/' is a folder
  std::string bytes;
};

// An archive in memory. `format` and `filter` are libarchive's names for them
// ("zip", "ustar", "7zip", "raw"; "none", "gzip", "bzip2", "xz").
inline std::string Archive(const char* format, const char* filter,
                           const std::vector<Member>& members) {
  struct archive* a = archive_write_new();
  EXPECT_EQ(archive_write_set_format_by_name(a, format), ARCHIVE_OK) << archive_error_string(a);
  if (std::string(filter) != "none") {
    EXPECT_EQ(archive_write_add_filter_by_name(a, filter), ARCHIVE_OK) << archive_error_string(a);
  }
  std::vector<char> buffer(16 * 1024 * 1024);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const Member& member : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    bool folder = !member.name.empty() && member.name.back() == '/';
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, folder ? 0755 : 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(member.bytes.size()));
    archive_entry_set_mtime(entry, 1700000000, 0);
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    if (!member.bytes.empty()) {
      EXPECT_EQ(archive_write_data(a, member.bytes.data(), member.bytes.size()),
                static_cast<la_ssize_t>(member.bytes.size()));
    }
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

inline std::string Zip(const std::vector<Member>& members) {
  return Archive("zip", "none", members);
}

// Compressed data of one file, with the file's name in its header as gzip(1)
// writes it (libarchive's writer leaves the name out).
inline std::string Gzip(const std::string& name, const std::string& bytes) {
  std::string gzip = Archive("raw", "gzip", {{name, bytes}});
  const char kNamePresent = 0x08;
  EXPECT_EQ(gzip[3] & kNamePresent, 0);
  gzip[3] = static_cast<char>(gzip[3] | kNamePresent);
  gzip.insert(10, name.c_str(), name.size() + 1);  // after the fixed header, with its NUL
  return gzip;
}

// A fresh folder, removed with what is in it when the test ends.
class TemporaryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/grenlix-native-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    auto remove_one = [](const char* path, const struct stat*, int, struct FTW*) {
      return std::remove(path);
    };
    EXPECT_EQ(nftw(folder_.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS), 0);
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
};

}  // namespace testing_files
}  // namespace list_input
