/*
 * Tests TSharedData's shared buffers. A subclass logs the DataShared, DataReleased and DataFreed
 * hooks into a vector, and the log's order shows that Assign shares one zero-filled buffer, that
 * holders which are not the last only release it, and that the last holder frees it. Assigning
 * from an empty holder drops the buffer.
 */
#include "common/shm/SharedData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvix::common {
namespace {

// Records the hooks; releases its buffer itself on destruction so that its
// own hooks see it (a base destructor only reaches the base's).
class TRecordingData : public TSharedData {
 public:
  // The base is built with size 0, so it holds nothing. For a positive size, a temporary
  // TSharedData allocates the buffer and Assign makes this object share it. The temporary is a
  // plain TSharedData, so its own release goes unlogged, and this object is left holding the
  // buffer.
  TRecordingData(std::vector<std::string>& log, int32_t size) : TSharedData(0), log_(log) {
    if (size > 0) {
      auto made = std::make_unique<TSharedData>(size);
      Assign(*made);
    }
  }
  ~TRecordingData() override { ReleaseData(); }

 protected:
  void DataFreed(int32_t size) override { log_.push_back("freed " + std::to_string(size)); }
  void DataShared(int32_t size) override { log_.push_back("shared " + std::to_string(size)); }
  void DataReleased(int32_t size) override { log_.push_back("released " + std::to_string(size)); }

 private:
  std::vector<std::string>& log_;
};

TEST(SharedData, LastHolderFreesTheBuffer) {
  std::vector<std::string> log;
  auto first = std::make_unique<TRecordingData>(log, 16);
  auto second = std::make_unique<TRecordingData>(log, 0);
  second->Assign(*first);
  EXPECT_EQ(second->GetData(), first->GetData());
  EXPECT_EQ(first->GetData()[15], 0);  // zero-filled
  EXPECT_TRUE(first->IsShared());
  first.reset();
  EXPECT_FALSE(second->IsShared());
  second.reset();
  // Trace: first's Assign in its constructor logs "shared 16", second's Assign logs "shared 16",
  // first's destruction only releases because second still holds the buffer, and second, now the
  // last holder, frees it.
  EXPECT_EQ(log, (std::vector<std::string>{"shared 16", "shared 16", "released 16", "freed 16"}));
}

TEST(SharedData, CopiesShareAndEmptyOnesHoldNothing) {
  TSharedData source(8);
  source.GetData()[0] = 42;
  auto copy = CopySharedData(source);
  EXPECT_EQ(copy->GetData(), source.GetData());
  EXPECT_EQ(copy->Size(), 8);
  TSharedData empty(0);
  EXPECT_EQ(empty.GetData(), nullptr);
  // Assigning from an empty holder drops copy's share, which leaves source as the sole holder with
  // its byte intact.
  copy->Assign(empty);
  EXPECT_EQ(copy->GetData(), nullptr);
  EXPECT_EQ(source.GetData()[0], 42);
  EXPECT_FALSE(source.IsShared());
}

}  // namespace
}  // namespace zelvix::common
