// Named blocks of shared memory with the lifetime of Windows file mappings:
// a block exists while some process holds it and is gone when the last
// holder closes it or dies, even by SIGKILL.
//
// A block is raw bytes of a fixed length; the formats that live in blocks
// (the framed header, token tables, the video-wall record, events) lay
// themselves out on top, all 32-bit little-endian words at offsets that are
// multiples of 4, accessed through std::atomic_ref because other processes
// change them at any time.
//
// Naming and lock protocol. Outside programs that share blocks with the
// system (the weather feeder, the notification service) follow it exactly:
//
//   Namespace NS: the environment variable ZELVIX_SHM_NAMESPACE when it is
//   set (letters, digits, ".", "_", "-"; tests use it to keep apart), else
//   "zelvix." followed by the user id in decimal ("zelvix.1000").
//   Escaped name E: every byte of the Windows object name other than A-Z,
//   a-z, 0-9, "_" and "-" written as "%" and two upper-case hex digits
//   ("Global\x" -> "Global%5Cx"); names are case-sensitive.
//   Block B: the POSIX shared memory object "/NS.block.E" (shm_open; on Linux
//   /dev/shm/NS.block.E), mode 0600, its length the block's length.
//   Named events use "/NS.event.E" instead (layout in NamedEvent.h).
//   Lock file L: the shared memory object B + ".lock", mode 0600, length 0.
//   Locks are open-file-description locks (fcntl F_OFD_SETLK/F_OFD_SETLKW,
//   l_whence SEEK_SET, l_len 1) on L: byte 0 is the gate, byte 1 marks the
//   holders.
//
//   Attach:
//   1. Open L (O_RDWR | O_CREAT, 0600) and lock the gate exclusively,
//      waiting. When fstat then shows L unlinked (st_nlink 0), the last
//      holder removed it meanwhile: close it and start again.
//   2. Try to lock the holder byte exclusively without waiting. Obtained
//      means no one holds the name: a B that exists was left by a holder
//      that died; unlink it.
//   3. Open B (O_RDWR). When it does not exist: an open-only attach unlinks
//      L when no one held the name, releases and fails; otherwise create B
//      with O_CREAT | O_EXCL, set its length (it reads as zeros) and
//      initialise its content. A create-exclusive attach that finds B fails.
//   4. Map B whole (MAP_SHARED), lock the holder byte shared (converting the
//      exclusive one taken when no one held the name), release the gate.
//      Keep L open with the shared lock for as long as the block is held.
//   Detach: lock the gate exclusively, unmap, try to convert the holder
//   lock to exclusive without waiting; obtained means this was the last
//   holder: unlink B and L. Close L, which drops every lock.
//   A process that must never wait for another (a sender of notifications,
//   which a stopped or traced process must not hold up) tries the gate
//   without waiting instead: at attach it gives up when the gate is held;
//   at detach it then unmaps and closes L without unlinking, leaving a
//   block it may have held last to the next attacher, as a holder that died.
//
// The gate makes creation and initialisation one step: two processes that
// attach to an absent name at once never both create it, and no one sees a
// block before its creator has initialised it. A process that dies holding
// the gate loses it with its descriptors.
//
// The locks belong to the open description, so a forked child shares its
// parent's holder lock for the blocks it inherited. Such a child must leave
// the inherited objects alone (end with _exit) and attach on its own.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelvix::platform {

static_assert(std::endian::native == std::endian::little,
              "shared blocks are little-endian byte for byte");

// A name that cannot be a block, or a system call of the protocol that failed.
class EShmError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which family of names an object lives in; a block and an event of the
// same Windows name are distinct objects.
enum class ShmKind { Block, Event };

// The POSIX shared memory name of an object, "/NS.block.E" or "/NS.event.E";
// raises EShmError for an empty name or one too long for the system.
std::string ShmObjectName(std::string_view name, ShmKind kind = ShmKind::Block);

// The word of type T (a 4- or 8-byte integer or double) at offset in bytes;
// raises std::out_of_range when it does not lie wholly inside or is not
// aligned to its size.
template <typename T>
std::atomic_ref<T> WordAt(std::span<uint8_t> bytes, size_t offset) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T) ||
      (reinterpret_cast<uintptr_t>(bytes.data()) + offset) % alignof(T) != 0)
    throw std::out_of_range("shared word outside its block");
  return std::atomic_ref<T>(*reinterpret_cast<T*>(bytes.data() + offset));
}

class SharedBlock {
 public:
  // Fills a newly created block (all zero bytes) before any other process
  // can see it.
  using Initializer = std::function<void(std::span<uint8_t> bytes)>;

  // The block held under name; nullptr when no process holds it.
  static std::unique_ptr<SharedBlock> Open(std::string_view name, ShmKind kind = ShmKind::Block);
  // Open without ever waiting for another process: nullptr also when another
  // process is attaching or detaching at this moment (or is stopped while it
  // does). The detach of the block it gives does not wait either.
  static std::unique_ptr<SharedBlock> TryOpen(std::string_view name, ShmKind kind = ShmKind::Block);
  // A new block of length bytes; nullptr when the name is already held.
  static std::unique_ptr<SharedBlock> CreateExclusive(std::string_view name, size_t length,
                                                      const Initializer& initialize = {},
                                                      ShmKind kind = ShmKind::Block);
  // The block held under name, else a new one of length bytes: in one step,
  // so of two processes that call this at once exactly one creates. An
  // existing block keeps its own length.
  static std::unique_ptr<SharedBlock> OpenOrCreate(std::string_view name, size_t length,
                                                   const Initializer& initialize = {},
                                                   ShmKind kind = ShmKind::Block);

  ~SharedBlock();
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  // True when this attach created the block.
  bool Created() const { return created_; }
  // The mapped bytes; empty when the block exists but could not be mapped
  // (a zero-length object left by a program outside the protocol).
  std::span<uint8_t> Bytes() const { return {data_, length_}; }
  uint8_t* Data() const { return data_; }
  size_t Length() const { return length_; }

  template <typename T>
  std::atomic_ref<T> At(size_t offset) const {
    return WordAt<T>(Bytes(), offset);
  }

 private:
  enum class Mode { OpenOnly, TryOpen, CreateExclusive, OpenOrCreate };
  static std::unique_ptr<SharedBlock> Attach(std::string_view name, size_t length, Mode mode,
                                             const Initializer& initialize, ShmKind kind);
  SharedBlock(std::string objectName, int lockFd, uint8_t* data, size_t length, bool created,
              bool waits);

  std::string objectName_;  // B
  int lockFd_;              // L, holding the shared holder lock
  uint8_t* data_;
  size_t length_;
  bool created_;
  bool waits_;  // whether the detach may wait for the gate
};

}  // namespace zelvix::platform
