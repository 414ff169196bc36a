/*
 * Attaches to and detaches from named shared blocks. All four public entry points call Attach with
 * a mode. Attach builds the object name, takes the gate byte of the lock file and removes a block
 * that no one holds. It then opens or creates and sizes the block, maps it, runs the initializer,
 * takes the shared holder lock and releases the gate. The destructor does the reverse under the
 * gate and unlinks both objects when its holder lock can become exclusive. Descriptor owns the
 * lock file's descriptor until the SharedBlock takes it, so any early exit closes it and drops its
 * locks.
 */
#include "platform/shm/SharedBlock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace zelvix::platform {

namespace {

// Both bytes lie past the lock file's zero length, which fcntl locks allow, so the file never
// needs content.
constexpr off_t kGateByte = 0;
constexpr off_t kHolderByte = 1;
// NAME_MAX less the ".lock" suffix and the leading "/".
constexpr size_t kMaxObjectName = 255 - 5 - 1;
constexpr const char* kNamespaceVariable = "ZELVIX_SHM_NAMESPACE";
// How often an attach that never waits looks again at a lock file that the
// last holder removed meanwhile, before it gives up.
constexpr int kNoWaitAttempts = 3;

// Every other byte, '%' included, is escaped, so two different names never give the same escaped
// name.
bool IsPlainNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// An empty variable counts as unset. A set value is checked and refused rather than escaped: "a/b"
// raises EShmError.
std::string Namespace() {
  const char* chosen = std::getenv(kNamespaceVariable);
  if (chosen == nullptr || *chosen == '\0') return "zelvix." + std::to_string(getuid());
  for (const char* p = chosen; *p; ++p)
    if (!IsPlainNameChar(static_cast<unsigned char>(*p)) && *p != '.')
      throw EShmError(std::string(kNamespaceVariable) +
                      " may hold only letters, digits, '.', '_' and '-'");
  return chosen;
}

// Reads errno when it throws, so callers must not make another failing call in between (see the
// errno kept around shm_unlink in Attach).
[[noreturn]] void Fail(const std::string& what) {
  throw EShmError(what + ": " + std::strerror(errno));
}

// F_OFD_SETLK(W) on one byte of the lock file; type is F_RDLCK, F_WRLCK or
// F_UNLCK. Without wait, false means another description holds a lock that
// conflicts.
bool LockByte(int fd, off_t byte, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  // A signal during a waiting lock retries it. A conflict may be reported as EAGAIN or EACCES, so
  // both count as "held".
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EINTR) continue;
    if (!wait && (errno == EAGAIN || errno == EACCES)) return false;
    Fail("Cannot lock a shared block");
  }
}

// Owns one descriptor; release hands it over without closing. Closing the lock file's only
// descriptor drops every lock taken through it.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

// Example: name "a b", kind Block, no namespace variable, uid 1000 gives
// "/zelvix.1000.block.a%20b".
std::string ShmObjectName(std::string_view name, ShmKind kind) {
  if (name.empty()) throw EShmError("A shared block needs a name");
  std::string object = "/" + Namespace() + (kind == ShmKind::Block ? ".block." : ".event.");
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsPlainNameChar(byte)) {
      object += c;
    } else {
      object += '%';
      object += kHex[byte >> 4];
      object += kHex[byte & 0xF];
    }
  }
  // Checked after escaping, so 100 non-plain bytes become 300 characters and are refused.
  if (object.size() > kMaxObjectName)
    throw EShmError("Shared block name too long: " + std::string(name));
  return object;
}

std::unique_ptr<SharedBlock> SharedBlock::Open(std::string_view name, ShmKind kind) {
  return Attach(name, 0, Mode::OpenOnly, {}, kind);
}

std::unique_ptr<SharedBlock> SharedBlock::TryOpen(std::string_view name, ShmKind kind) {
  return Attach(name, 0, Mode::TryOpen, {}, kind);
}

std::unique_ptr<SharedBlock> SharedBlock::CreateExclusive(std::string_view name, size_t length,
                                                          const Initializer& initialize,
                                                          ShmKind kind) {
  return Attach(name, length, Mode::CreateExclusive, initialize, kind);
}

std::unique_ptr<SharedBlock> SharedBlock::OpenOrCreate(std::string_view name, size_t length,
                                                       const Initializer& initialize,
                                                       ShmKind kind) {
  return Attach(name, length, Mode::OpenOrCreate, initialize, kind);
}

std::unique_ptr<SharedBlock> SharedBlock::Attach(std::string_view name, size_t length, Mode mode,
                                                 const Initializer& initialize, ShmKind kind) {
  const std::string blockName = ShmObjectName(name, kind);
  const std::string lockName = blockName + ".lock";
  const bool openOnly = mode == Mode::OpenOnly || mode == Mode::TryOpen;
  // TryOpen is the only mode that never waits; OpenOnly waits for the gate like the creating
  // modes.
  const bool waits = mode != Mode::TryOpen;
  // Only the open-only modes may pass 0, since they never create.
  if (!openOnly && length == 0) throw EShmError("A shared block needs a length");
  if (length > size_t(std::numeric_limits<off_t>::max())) throw EShmError("Shared block too long");

  for (int attempt = 1;; ++attempt) {
    // Opened with O_CREAT even for open-only attaches; abandon removes it again when no one held
    // the name.
    Descriptor lock(shm_open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) Fail("Cannot open the lock of shared block " + std::string(name));
    if (!LockByte(lock.get(), kGateByte, F_WRLCK, waits)) return nullptr;
    struct stat lockState {};
    if (fstat(lock.get(), &lockState) != 0) Fail("Cannot check the lock of a shared block");
    // A descriptor of a removed lock file would no longer exclude processes that open the new one.
    // A non-waiting attach retries at most three times, then returns nullptr.
    if (lockState.st_nlink == 0) {
      // Removed by the last holder while we waited.
      if (!waits && attempt >= kNoWaitAttempts) return nullptr;
      continue;
    }

    // Succeeds only when no description holds the shared holder lock. A dead holder's locks are
    // gone, so its block is unlinked here and this attach starts afresh.
    const bool noHolder = LockByte(lock.get(), kHolderByte, F_WRLCK, false);
    if (noHolder) shm_unlink(blockName.c_str());
    // Leaves no lock file behind when this attach ends without holding.
    auto abandon = [&] {
      if (noHolder) shm_unlink(lockName.c_str());
    };

    // Opened without O_CREAT first, to tell an existing block from an absent one.
    Descriptor block(shm_open(blockName.c_str(), O_RDWR | O_CLOEXEC, 0));
    bool created = false;
    if (block.get() < 0) {
      if (errno != ENOENT) {
        abandon();
        Fail("Cannot open shared block " + std::string(name));
      }
      if (openOnly) {
        abandon();
        return nullptr;
      }
      block.reset(shm_open(blockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (block.get() < 0) {
        abandon();
        Fail("Cannot create shared block " + std::string(name));
      }
      created = true;
      // A new object has length 0; ftruncate gives it length zero bytes.
      if (ftruncate(block.get(), off_t(length)) != 0) {
        const int error = errno;
        shm_unlink(blockName.c_str());
        abandon();
        errno = error;
        Fail("Cannot size shared block " + std::string(name));
      }
    } else if (mode == Mode::CreateExclusive) {
      return nullptr;
    }

    struct stat blockState {};
    if (fstat(block.get(), &blockState) != 0) Fail("Cannot measure shared block");
    // Taken from the object, not from length: OpenOrCreate(…, 8) on an existing 16-byte block maps
    // 16 bytes.
    size_t mappedLength = size_t(blockState.st_size);
    uint8_t* data = nullptr;
    // mmap cannot map zero bytes. A failed map of an existing block leaves an empty span rather
    // than an error.
    if (mappedLength > 0) {
      void* view = mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_SHARED, block.get(), 0);
      if (view != MAP_FAILED) data = static_cast<uint8_t*>(view);
    }
    if (data == nullptr) mappedLength = 0;

    try {
      if (created && data == nullptr) Fail("Cannot map shared block " + std::string(name));
      if (created && initialize) initialize({data, mappedLength});
      // Converts the exclusive lock when there was no holder; cannot meet a
      // conflict otherwise, since exclusive holder locks exist only under
      // the gate.
      LockByte(lock.get(), kHolderByte, F_RDLCK, false);
    } catch (...) {
      // Unmaps, removes a block this attach created, and drops the lock file when unheld, so a
      // throwing initializer leaves nothing half-filled.
      if (data != nullptr) munmap(data, mappedLength);
      if (created) shm_unlink(blockName.c_str());
      abandon();
      throw;
    }
    // The gate is released only after the shared holder lock is in place, so a detacher checking
    // for the last holder sees this one.
    LockByte(lock.get(), kGateByte, F_UNLCK, false);
    return std::unique_ptr<SharedBlock>(
        new SharedBlock(blockName, lock.release(), data, mappedLength, created, waits));
  }
}

SharedBlock::SharedBlock(std::string objectName, int lockFd, uint8_t* data, size_t length,
                         bool created, bool waits)
    : objectName_(std::move(objectName)),
      lockFd_(lockFd),
      data_(data),
      length_(length),
      created_(created),
      waits_(waits) {}

SharedBlock::~SharedBlock() {
  bool gated = false;
  try {
    // A non-waiting holder gets false here while another process has the gate, and then leaves
    // both objects in place.
    gated = LockByte(lockFd_, kGateByte, F_WRLCK, waits_);
  } catch (const EShmError&) {
    // Without the gate the block is left to the next attacher, which finds
    // no holder and removes it.
  }
  if (data_ != nullptr) munmap(data_, length_);
  try {
    // Becomes exclusive only when no other description holds the byte. Unlinking under the gate
    // makes a waiting attacher see st_nlink 0 and start again.
    if (gated && LockByte(lockFd_, kHolderByte, F_WRLCK, false)) {
      shm_unlink(objectName_.c_str());
      shm_unlink((objectName_ + ".lock").c_str());
    }
  } catch (const EShmError&) {
  }
  // Drops the holder lock and the gate, if held.
  close(lockFd_);
}

}  // namespace zelvix::platform
