/*
 * Tests how Windows object names map onto /dev/shm names, bounds-checked word access, the lifetime
 * of shared blocks across holders and processes, and named events across processes. Every name
 * falls under the namespace in ZELVIX_SHM_NAMESPACE. Most tests end by checking through
 * ObjectsLeft that nothing of that namespace remains in /dev/shm, so a leak fails its own test and
 * cannot spill into the next one. Cross-process cases fork children with ForkedChild and order
 * their steps through Pipe reads, so each expectation is checked only once a child has reached a
 * known point.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ForkedChild.h"
#include "platform/shm/NamedEvent.h"
#include "platform/shm/SharedBlock.h"
#include "support/TempDir.h"

namespace zelvix::platform {
namespace {

using testing::ForkedChild;
using testing::Pipe;

// Marker that initialisers store and readers check; reading it through a second mapping shows that
// the initialiser's write is visible there.
constexpr uint32_t kMagic = 0x5A454C56;

// The objects of this test program's namespace that are in /dev/shm.
std::vector<std::string> ObjectsLeft() {
  // Entries in /dev/shm carry no leading slash, so the prefix is the namespace plus the dot that
  // ShmObjectName puts after it.
  const std::string prefix = std::string(std::getenv("ZELVIX_SHM_NAMESPACE")) + ".";
  std::vector<std::string> found;
  for (const std::string& name : testing::FolderEntries("/dev/shm/"))
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  return found;
}

// A built name is a slash, the namespace, the family, then the escaped name, joined by dots.
// Letters, digits, dash and underscore pass through, while backslash, dot, slash, space, high and
// control bytes become %XX in uppercase hex; a dot, for example, becomes %2E.
TEST(ShmObjectName, EscapesTheWindowsNameIntoItsFamily) {
  testing::ScopedEnv ns("ZELVIX_SHM_NAMESPACE", "ns-1");
  struct Row {
    const char* name;
    std::string_view windowsName;
    ShmKind kind;
    const char* expected;
  } rows[] = {
      {"plain", "QRXWeather", ShmKind::Block, "/ns-1.block.QRXWeather"},
      {"dash and digits", "ZQDATA-MultiVideo_2", ShmKind::Block, "/ns-1.block.ZQDATA-MultiVideo_2"},
      {"event family", "ZelvixDisplayError", ShmKind::Event, "/ns-1.event.ZelvixDisplayError"},
      {"separators and dots", "Global\\a.b/c d", ShmKind::Block,
       "/ns-1.block.Global%5Ca%2Eb%2Fc%20d"},
      {"high and control bytes", std::string_view("\xE9\n\0", 3), ShmKind::Block,
       "/ns-1.block.%E9%0A%00"},
  };
  // The last row's string_view has an explicit length of 3, so its embedded NUL is escaped as a
  // byte instead of ending the name.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ShmObjectName(row.windowsName, row.kind), row.expected);
  }
}

TEST(ShmObjectName, DefaultsToTheUsersNamespaceAndRefusesBadNames) {
  {
    // The inner scope restores the variable, so the two refusals that follow run under the
    // namespace the test program was given.
    testing::ScopedEnv ns("ZELVIX_SHM_NAMESPACE", "");
    EXPECT_EQ(ShmObjectName("x"), "/zelvix." + std::to_string(getuid()) + ".block.x");
  }
  EXPECT_THROW(ShmObjectName(""), EShmError);
  // Escaping turns each slash into three characters, so these 100 slashes become a 300-character
  // name, and it is refused.
  EXPECT_THROW(ShmObjectName(std::string(100, '/')), EShmError);
  testing::ScopedEnv ns("ZELVIX_SHM_NAMESPACE", "../up");
  EXPECT_THROW(ShmObjectName("x"), EShmError);
}

// alignas(8) makes offset 8 suitable for a double and offset 12 for a uint32_t, so the first
// stores pass whether alignment is judged by offset or by address.
TEST(WordAt, RefusesWordsOutsideTheBytesOrUnaligned) {
  alignas(8) uint8_t bytes[16] = {};
  const std::span<uint8_t> span(bytes);
  WordAt<uint32_t>(span, 12).store(7);
  EXPECT_EQ(bytes[12], 7);
  WordAt<double>(span, 8).store(0.5);
  struct Row {
    const char* name;
    size_t offset;
  } rows[] = {
      {"past the end", 16}, {"across the end", 14}, {"far away", size_t(-4)}, {"unaligned", 2}};
  // Offset 14 needs bytes 14 to 17 of 16. size_t(-4) plus the 4-byte word wraps to 0, so that row
  // fails only if the bound test is free of overflow. Offset 2 lies inside the span but is not a
  // multiple of 4.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(WordAt<uint32_t>(span, row.offset), std::out_of_range);
  }
}

// Open gives null for an absent name and CreateExclusive gives null for a present one. The block
// stays while any holder is left, and its last holder removes it, lock object included, from
// /dev/shm.
TEST(SharedBlock, LivesWhileHeldAndIsGoneWithItsLastHolder) {
  EXPECT_EQ(SharedBlock::Open("Life"), nullptr);
  // The initialiser runs on the new bytes before CreateExclusive returns, so the first Open
  // already reads the marker.
  auto created = SharedBlock::CreateExclusive(
      "Life", 24, [](std::span<uint8_t> bytes) { WordAt<uint32_t>(bytes, 0).store(kMagic); });
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->Created());
  EXPECT_EQ(SharedBlock::CreateExclusive("Life", 24), nullptr);

  auto opened = SharedBlock::Open("Life");
  ASSERT_NE(opened, nullptr);
  EXPECT_FALSE(opened->Created());
  EXPECT_EQ(opened->Length(), 24u);
  EXPECT_EQ(opened->At<uint32_t>(0).load(), kMagic);
  // A store through one holder is seen by a load through another, since both map the same object.
  opened->At<uint32_t>(20).store(5);
  EXPECT_EQ(created->At<uint32_t>(20).load(), 5u);

  // OpenOrCreate attaches to the existing block and keeps its length of 24; the requested 4096 is
  // used only when it creates.
  auto again = SharedBlock::OpenOrCreate("Life", 4096);
  EXPECT_FALSE(again->Created());
  EXPECT_EQ(again->Length(), 24u);

  created.reset();
  again.reset();
  // After the creator and the third holder are gone, the block survives because the second holder
  // remains.
  EXPECT_NE(SharedBlock::Open("Life"), nullptr);
  opened.reset();
  EXPECT_EQ(SharedBlock::Open("Life"), nullptr);
  EXPECT_TRUE(ObjectsLeft().empty());
}

// An open that never waits: it gives up while another process attaches or
// detaches (here: holds the gate byte of the lock file), and its own detach
// does not wait for the gate either.
TEST(SharedBlock, TryOpenNeverWaitsForTheGate) {
  EXPECT_EQ(SharedBlock::TryOpen("Hurry"), nullptr);
  EXPECT_TRUE(ObjectsLeft().empty());
  auto created = SharedBlock::CreateExclusive("Hurry", 16);
  ASSERT_NE(created, nullptr);
  auto tried = SharedBlock::TryOpen("Hurry");
  ASSERT_NE(tried, nullptr);
  tried->At<uint32_t>(4).store(kMagic);
  EXPECT_EQ(created->At<uint32_t>(4).load(), kMagic);

  // Holding an open-file-description write lock on byte 0 of the block's lock object mimics
  // another process in the middle of attaching or detaching. OFD locks conflict even between
  // descriptors of one process, which classic record locks do not.
  const int gate = shm_open((ShmObjectName("Hurry") + ".lock").c_str(), O_RDWR | O_CLOEXEC, 0);
  ASSERT_GE(gate, 0);
  struct flock hold {};
  hold.l_type = F_WRLCK;
  hold.l_whence = SEEK_SET;
  hold.l_len = 1;  // byte 0, the gate
  ASSERT_EQ(fcntl(gate, F_OFD_SETLK, &hold), 0);
  // While the gate is held, TryOpen gives up at once and returns null.
  EXPECT_EQ(SharedBlock::TryOpen("Hurry"), nullptr);
  tried.reset();  // returns although the gate is held
  hold.l_type = F_UNLCK;
  ASSERT_EQ(fcntl(gate, F_OFD_SETLK, &hold), 0);
  close(gate);

  EXPECT_NE(SharedBlock::TryOpen("Hurry"), nullptr);
  created.reset();
  // Dropping the creator, the last holder, removes the block even though TryOpen was used for the
  // other holders.
  EXPECT_EQ(SharedBlock::TryOpen("Hurry"), nullptr);
  EXPECT_TRUE(ObjectsLeft().empty());
}

// The child is killed inside pause(), before its block is released. With only the creator
// attached, nothing is found afterwards; when the parent holds too, the block lives until the
// parent lets go.
TEST(SharedBlock, AKilledHolderLeavesNothingBehindUnlessOthersHoldIt) {
  for (const bool parentHolds : {false, true}) {
    SCOPED_TRACE(parentHolds ? "parent holds too" : "creator alone");
    Pipe ready;
    ForkedChild creator([&] {
      auto block = SharedBlock::CreateExclusive("Killed", 64);
      // Sending X on failure lets the parent's assertion fail instead of waiting for a report that
      // never comes.
      ready.Put(block ? 'C' : 'X');
      pause();
      return 0;
    });
    ASSERT_EQ(ready.Get(), 'C');
    // The parent attaches before the kill, so in that pass a live holder remains.
    auto parentBlock = parentHolds ? SharedBlock::Open("Killed") : nullptr;
    creator.Kill();

    auto found = SharedBlock::Open("Killed");
    EXPECT_EQ(found != nullptr, parentHolds);
    found.reset();
    parentBlock.reset();
    EXPECT_EQ(SharedBlock::Open("Killed"), nullptr);
    EXPECT_TRUE(ObjectsLeft().empty());
  }
}

// Processes that attach to an absent block all at once: one creates it, and
// none sees it before its creator has filled it in.
TEST(SharedBlock, ConcurrentAttachersCreateOnceAndSeeItInitialised) {
  constexpr int kChildren = 8;
  Pipe start, reports, finish;
  std::vector<std::unique_ptr<ForkedChild>> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(std::make_unique<ForkedChild>([&] {
      // Each child closes its inherited write ends, so that only the parent's close ends these
      // pipes; a child that kept one would never see end of file on its Get.
      start.CloseWrite();
      finish.CloseWrite();
      start.Get();  // the end of the pipe releases every child at once
      auto block = SharedBlock::OpenOrCreate("Race", 64, [](std::span<uint8_t> bytes) {
        usleep(20000);  // widens the window that the gate must close
        WordAt<uint32_t>(bytes, 0).store(kMagic);
      });
      // Exit status 2 marks a child that saw the block before its marker was written, and it fails
      // the Wait check in the parent.
      if (block->At<uint32_t>(0).load() != kMagic) return 2;
      // Each attacher increments the word at offset 4, so the parent expects exactly one increment
      // per child.
      block->At<uint32_t>(4).fetch_add(1);
      reports.Put(block->Created() ? 'C' : 'O');
      finish.Get();  // holds the block until the parent has looked
      return 0;
    }));
  }
  // Closing the parent's write end ends the start pipe and releases all the children together.
  start.CloseWrite();
  int creators = 0;
  for (int i = 0; i < kChildren; ++i) {
    const auto report = reports.Get();
    ASSERT_TRUE(report.has_value());
    creators += *report == 'C';
  }
  EXPECT_EQ(creators, 1);
  // All children still hold the block, since finish is still open, so this Open must find it.
  auto block = SharedBlock::Open("Race");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->At<uint32_t>(4).load(), uint32_t(kChildren));
  finish.CloseWrite();
  for (auto& child : children)
    EXPECT_EQ(child->Wait(), 0);
}

// The second Create passes other flags, yet it reports that the event already existed and gets the
// creator's manual reset and set state.
TEST(NamedEvent, KeepsTheCreatorsKindAndStateAndLivesWhileHeld) {
  EXPECT_EQ(NamedEvent::Open("Kind"), nullptr);
  auto manual = NamedEvent::Create("Kind", true, true);
  EXPECT_FALSE(manual->AlreadyExisted());
  auto second = NamedEvent::Create("Kind", false, false);
  EXPECT_TRUE(second->AlreadyExisted());
  EXPECT_TRUE(second->ManualReset());
  EXPECT_TRUE(second->Wait(0));
  EXPECT_TRUE(manual->Wait(0));  // a manual event stays set
  second->Reset();
  // Wait(1) times out because the Reset through one holder cleared the state that both holders
  // share.
  EXPECT_FALSE(manual->Wait(1));

  // Events and blocks of one name are distinct objects.
  EXPECT_EQ(SharedBlock::Open("Kind"), nullptr);
  manual.reset();
  second.reset();
  EXPECT_EQ(NamedEvent::Open("Kind"), nullptr);
  EXPECT_TRUE(ObjectsLeft().empty());
}

TEST(NamedEvent, SetInOneProcessWakesAWaiterInAnother) {
  auto event = NamedEvent::Create("Across", true, false);
  Pipe opened;
  ForkedChild waiter([&] {
    auto own = NamedEvent::Open("Across");
    // The report makes the parent's Set follow the child's Open, so the event exists for the
    // waiter before it is set.
    opened.Put(own ? 'O' : 'X');
    return own && own->Wait(NamedEvent::kInfinite) ? 0 : 1;
  });
  ASSERT_EQ(opened.Get(), 'O');
  event->Set();
  EXPECT_EQ(waiter.Wait(), 0);
  // Waking the waiter did not clear a manual-reset event.
  EXPECT_TRUE(event->Wait(0));
}

TEST(NamedEvent, AutomaticResetReleasesOneWaiterPerSet) {
  auto event = NamedEvent::Create("Auto", false, false);
  Pipe opened, woken;
  std::vector<std::unique_ptr<ForkedChild>> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.push_back(std::make_unique<ForkedChild>([&] {
      auto own = NamedEvent::Open("Auto");
      opened.Put('O');
      // The bounded wait makes a waiter that is never released exit with 1 instead of hanging the
      // test.
      if (!own || !own->Wait(testing::kPatienceMs)) return 1;
      woken.Put('W');
      return 0;
    }));
  }
  ASSERT_EQ(opened.Get(), 'O');
  ASSERT_EQ(opened.Get(), 'O');

  event->Set();
  EXPECT_EQ(woken.Get(), 'W');
  // The second waiter must still be waiting: the event went back to reset.
  EXPECT_FALSE(woken.Get(200).has_value());
  // Releasing one waiter consumed the set state, so the event reads as reset.
  EXPECT_FALSE(event->Wait(0));

  event->Set();
  EXPECT_EQ(woken.Get(), 'W');
  for (auto& waiter : waiters)
    EXPECT_EQ(waiter->Wait(), 0);
  // The second Set was consumed by the second waiter as well.
  EXPECT_FALSE(event->Wait(0));
}

}  // namespace
}  // namespace zelvix::platform
