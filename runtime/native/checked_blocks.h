// The blocks a list is read into, which the text layer reads in place, and
// the list's CRC computed over them on a second processor beside the line
// pass. A block is read into again only once the line pass has moved on from
// it and the check has gone over it. Where no second thread can be had, each
// block is checked as it is handed over.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/native/list_crc.h"

namespace native {

class CheckedBlocks {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;

  CheckedBlocks() = default;
  ~CheckedBlocks() { Stop(); }
  CheckedBlocks(const CheckedBlocks&) = delete;
  CheckedBlocks& operator=(const CheckedBlocks&) = delete;

  // A new list: nothing handed, the check afresh.
  void Reset();
  // The block to read the list's next bytes into (kBlockSize of room). The
  // line pass is done with every block handed before.
  uint8_t* Next();
  // The block that Next gave holds the list's next `size` bytes.
  void Hand(size_t size);
  // The verdict on every byte handed; waits for the check to go over them.
  const ListCrcResult& Verdict();
  // The check is given up (the list is closed).
  void Stop();

 private:
  // The check is woken once a batch of blocks waits for it, not for each
  // one: waking a thread costs more than checking a block.
  static constexpr int kBlocks = 16;
  static constexpr int kBatch = 8;

  void CheckHanded();  // the second thread

  std::unique_ptr<uint8_t[]> blocks_;
  size_t sizes_[kBlocks] = {};
  ListCrc crc_;
  std::thread checker_;
  bool no_thread_ = false;  // none could be started: blocks are checked as they are handed
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t handed_ = 0;   // blocks handed over
  uint64_t checked_ = 0;  // of them, gone over by the check
  bool no_more_ = false;  // nothing will be handed after what was
  bool given_up_ = false;
  bool finished_ = false;
  ListCrcResult result_;
};

}  // namespace native
