// The blocks a list is read into and its CRC checked beside the reading: the
// verdict is the one the whole list gives, whatever the sizes of the blocks
// and however far the reading runs ahead of the check; a list given up
// half-way ends the check at once.
#include "runtime/native/checked_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace native {
namespace {

std::string MadeUpList(size_t body_size) {
  std::string list = ";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : ";
  std::string body;
  std::mt19937 random(7);
  while (body.size() < body_size) {
    body += ",";
    body += std::to_string(random() % 100000);
    body += (random() % 3 == 0) ? "\n" : ",Some_Place,x\r\n";
  }
  // The header states the CRC that the body's CR LF lines give.
  std::string published;
  for (char c : body)
    published += c == '\n' && (published.empty() || published.back() != '\r') ? std::string("\r\n")
                                                                              : std::string(1, c);
  const uint16_t crc =
      Crc16(0, reinterpret_cast<const uint8_t*>(published.data()), published.size());
  return list + std::to_string(crc) + "\r\n" + body;
}

// Hands `list` over in blocks of the sizes `random` chooses, as the text layer
// would read them.
ListCrcResult CheckedInBlocks(CheckedBlocks& blocks, const std::string& list,
                              std::mt19937& random) {
  blocks.Reset();
  for (size_t at = 0; at < list.size();) {
    uint8_t* block = blocks.Next();
    const size_t size =
        std::min<size_t>(list.size() - at, 1 + random() % CheckedBlocks::kBlockSize);
    std::memcpy(block, list.data() + at, size);
    blocks.Hand(size);
    at += size;
  }
  return blocks.Verdict();
}

ListCrcResult CheckedWhole(const std::string& list) {
  ListCrc crc;
  crc.Feed(reinterpret_cast<const uint8_t*>(list.data()), list.size());
  return crc.Finish();
}

TEST(CheckedBlocksTest, TheVerdictIsTheWholeListsWhateverTheBlocks) {
  std::mt19937 random(3);
  CheckedBlocks blocks;  // one for all lists, as a slot serves one list after another
  for (size_t size : {size_t{0}, size_t{100}, size_t{200000}, size_t{5000000}}) {
    const std::string list = MadeUpList(size);
    const ListCrcResult whole = CheckedWhole(list);
    ASSERT_EQ(whole.verdict, ListVerdict::kMatches) << "the made-up list states its own CRC";
    const ListCrcResult checked = CheckedInBlocks(blocks, list, random);
    EXPECT_EQ(checked.verdict, whole.verdict) << size;
    EXPECT_EQ(checked.stated_crc, whole.stated_crc) << size;
    EXPECT_EQ(checked.computed_crc, whole.computed_crc) << size;
    EXPECT_EQ(checked.day, 3) << size;
  }
}

TEST(CheckedBlocksTest, AListGivenUpHalfWayEndsTheCheck) {
  const std::string list = MadeUpList(3000000);
  CheckedBlocks blocks;
  blocks.Reset();
  for (size_t at = 0; at < list.size() / 2; at += CheckedBlocks::kBlockSize) {
    std::memcpy(blocks.Next(), list.data() + at, CheckedBlocks::kBlockSize);
    blocks.Hand(CheckedBlocks::kBlockSize);
  }
  blocks.Stop();  // returns: the check does not wait for blocks that never come
  std::mt19937 random(5);
  EXPECT_EQ(CheckedInBlocks(blocks, list, random).computed_crc, CheckedWhole(list).computed_crc)
      << "the blocks serve the next list afresh";
}

}  // namespace
}  // namespace native
