// Reference-counted memory buffers inside one process, so that copies of a
// graphic share their decoded pixels and palette instead of copying them.
//
// A TData buffer counts its holders beyond the first (0 = one holder) and
// frees itself when the last one lets go. TSharedData is one holder; its
// hooks tell subclasses and owners when a buffer is made, shared, released
// or freed. Neither is thread-safe: one graphic and its copies live on one
// thread.
#pragma once

#include <cstdint>
#include <memory>

namespace zelvix::common {

class TData {
 public:
  // Zero-filled; Size 0 or less gives no buffer (Data() is null).
  explicit TData(int32_t Size);
  TData(const TData&) = delete;
  TData& operator=(const TData&) = delete;
  ~TData();

  void AddRef() { ++refCount_; }
  // Drops one holder; true when that was the last one and the buffer (and
  // this object) was freed. The caller must not touch the object afterwards.
  bool Release();

  uint8_t* Data() const { return data_; }
  // The memory handle; fixed memory has no other handle than its address.
  void* Handle() const { return data_; }
  int32_t Size() const { return size_; }
  int32_t RefCount() const { return refCount_; }

 private:
  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
  int32_t refCount_ = 0;
};

class TSharedData {
 public:
  // Size > 0 makes a new buffer of that size; 0 holds none.
  explicit TSharedData(int32_t Size);
  TSharedData(const TSharedData&) = delete;
  TSharedData& operator=(const TSharedData&) = delete;
  virtual ~TSharedData();

  // Lets go of the held buffer and shares Source's (none when it has none).
  void Assign(const TSharedData& Source);

  // The buffer, or null.
  uint8_t* GetData() const { return data_ ? data_->Data() : nullptr; }
  int32_t Size() const { return data_ ? data_->Size() : 0; }
  // True when another holder shares the buffer.
  bool IsShared() const { return data_ && data_->RefCount() > 0; }

 protected:
  // Hooks for subclasses; they do nothing here. DoCreate and DoDestroy run
  // from the constructor and destructor of this class, so only this class's
  // own versions are seen there, as with any C++ constructor.
  virtual void DoCreate() {}
  virtual void DoDestroy() {}
  virtual void DataCreated(int32_t /*Size*/) {}
  virtual void DataFreed(int32_t /*Size*/) {}
  virtual void DataShared(int32_t /*Size*/) {}
  virtual void DataReleased(int32_t /*Size*/) {}

  // Lets go of the held buffer; DataFreed when it was the last holder, else
  // DataReleased.
  void ReleaseData();

 private:
  TData* data_ = nullptr;
};

// A new holder of Source's buffer.
std::unique_ptr<TSharedData> CopySharedData(const TSharedData& Source);

}  // namespace zelvix::common
