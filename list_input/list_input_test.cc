// The door as the native edition uses it: what the first line states is
// known as soon as it has been read, the verdict on the CRC once the list is
// finished, and finishing a second time changes nothing.
#include "list_input/list_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "list_input/testing_files.h"

namespace list_input {
namespace {

using testing_files::Gzip;
using testing_files::RealList;
using testing_files::Zip;

class ListInputTest : public testing_files::TemporaryFolderTest {};

TEST_F(ListInputTest, TheCheckIsWhatTheHeaderStatesUntilFinishedThenTheVerdictOnce) {
  const std::string list = RealList("nodelist.003");
  // A list with something after its end mark, plain and as an archive's
  // member, which finishing reads on through.
  testing_files::WriteFile(Path("nodelist.003"), list + "\x1a");
  testing_files::WriteFile(Path("nodelist.zip"), Zip({{"NODELIST.003", list + "\x1a"}}));
  for (const char* name : {"nodelist.003", "nodelist.zip"}) {
    SCOPED_TRACE(name);
    ListInput input;
    ASSERT_TRUE(input.Open(Path(name)).ok());
    EXPECT_EQ(input.Check().day, 0) << "nothing read yet";
    std::string read;
    char buffer[4096];
    size_t got = 0;
    while (input.Read(buffer, sizeof buffer, &got).ok() && got > 0) read.append(buffer, got);
    ASSERT_EQ(read.size(), list.size() + 1);

    const ListCrcResult stated = input.Check();
    EXPECT_EQ(stated.verdict, CrcVerdict::kUnchecked);
    EXPECT_EQ(stated.day, 3);
    EXPECT_EQ(stated.date.year, 1997);
    EXPECT_EQ(stated.date.month, 1);
    EXPECT_EQ(stated.date.day, 3);

    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE("finished " + std::to_string(round) + " times");
      ASSERT_TRUE(input.Finish().ok());
      const ListCrcResult verdict = input.Check();
      EXPECT_EQ(verdict.verdict, CrcVerdict::kMatches);
      EXPECT_EQ(verdict.stated_crc, 2616);
      EXPECT_EQ(verdict.computed_crc, 2616);
      EXPECT_EQ(verdict.day, 3);
      EXPECT_EQ(verdict.date.year, 1997);
    }
    ASSERT_EQ(input.files().size(), 1u);
    EXPECT_EQ(input.files()[0], Path(name));

    // Closed and opened again, the list is judged afresh.
    input.Close();
    ASSERT_TRUE(input.Open(Path(name)).ok());
    EXPECT_EQ(input.Check().verdict, CrcVerdict::kUnchecked);
  }
}

// Finishing reads on once: what the reading on meets (here a compressed list
// cut short well past its end mark) is told by the first Finish alone, and
// the verdict on what was read stays as the first Finish gave it.
TEST_F(ListInputTest, WhatTheReadingOnMeetsIsToldOnce) {
  const std::string list = RealList("nodelist.003");
  // What follows the end mark, incompressible, so that the cut lies far
  // beyond the list's own bytes.
  std::mt19937 random(31);
  std::string after(1 << 20, '\0');
  for (char& byte : after) byte = static_cast<char>(random());
  const std::string gzip = Gzip("nodelist.003", list + "\x1a" + after);
  testing_files::WriteFile(Path("nodelist.gz"), gzip.substr(0, gzip.size() - 4096));

  ListInput input;
  ASSERT_TRUE(input.Open(Path("nodelist.gz")).ok());
  // Read up to the end mark, as the text layer stops there.
  size_t wanted = list.size() + 1;
  char buffer[4096];
  while (wanted > 0) {
    size_t got = 0;
    ASSERT_TRUE(input.Read(buffer, std::min(wanted, sizeof buffer), &got).ok());
    ASSERT_GT(got, 0u);
    wanted -= got;
  }
  const ListStatus finished = input.Finish();
  EXPECT_EQ(finished.fault, ListFault::kDamagedArchive) << finished.reason;
  EXPECT_EQ(input.Check().verdict, CrcVerdict::kMatches);

  const ListStatus again = input.Finish();
  EXPECT_TRUE(again.ok()) << "told again: " << again.reason;
  const ListCrcResult verdict = input.Check();
  EXPECT_EQ(verdict.verdict, CrcVerdict::kMatches);
  EXPECT_EQ(verdict.computed_crc, 2616);
}

}  // namespace
}  // namespace list_input
