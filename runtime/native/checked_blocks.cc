#include "runtime/native/checked_blocks.h"

#include <system_error>

namespace native {

void CheckedBlocks::Reset() {
  Stop();
  crc_ = ListCrc();
  handed_ = checked_ = 0;
  no_more_ = given_up_ = finished_ = false;
  result_ = ListCrcResult();
}

uint8_t* CheckedBlocks::Next() {
  if (blocks_ == nullptr) blocks_.reset(new uint8_t[kBlocks * kBlockSize]);
  if (!checker_.joinable() && !no_thread_ && handed_ == 0) {
    try {
      checker_ = std::thread(&CheckedBlocks::CheckHanded, this);
    } catch (const std::system_error&) {
      no_thread_ = true;
    }
  }
  if (checker_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return handed_ - checked_ < kBlocks; });
  }
  return blocks_.get() + (handed_ % kBlocks) * kBlockSize;
}

void CheckedBlocks::Hand(size_t size) {
  const size_t slot = handed_ % kBlocks;
  if (!checker_.joinable()) {
    crc_.Feed(blocks_.get() + slot * kBlockSize, size);
    ++handed_;
    ++checked_;
    return;
  }
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_[slot] = size;
    ++handed_;
    wake = handed_ - checked_ >= kBatch;
  }
  if (wake) changed_.notify_all();
}

void CheckedBlocks::CheckHanded() {
  for (;;) {
    const uint8_t* block;
    size_t size;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (checked_ == handed_)
        changed_.wait(lock,
                      [this] { return given_up_ || no_more_ || handed_ - checked_ >= kBatch; });
      if (given_up_ || checked_ == handed_) return;
      const size_t slot = checked_ % kBlocks;
      block = blocks_.get() + slot * kBlockSize;
      size = sizes_[slot];
    }
    crc_.Feed(block, size);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++checked_;
    }
    changed_.notify_all();
  }
}

const ListCrcResult& CheckedBlocks::Verdict() {
  if (finished_) return result_;
  if (checker_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      no_more_ = true;
    }
    changed_.notify_all();
    checker_.join();
  }
  result_ = crc_.Finish();
  finished_ = true;
  return result_;
}

void CheckedBlocks::Stop() {
  if (!checker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    given_up_ = true;
  }
  changed_.notify_all();
  checker_.join();
}

}  // namespace native
