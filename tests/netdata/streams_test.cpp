#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "netdata/streams/SpanningStream.h"
#include "netdata/streams/TempStream.h"
#include "support/TempDir.h"

namespace zelvix::netdata {
namespace {

using platform::SeekOrigin;
using platform::TMemoryStream;
using platform::TStream;

TEST(TempStream, SpillsToAPrivateFilePastTheThreshold) {
  testing::TempDir dir;
  testing::ScopedEnv tmp("TMPDIR", dir.path());
  std::string name;
  {
    TTempStream stream(65536);
    const std::string first(65536, 'a');
    stream.WriteString(first);
    EXPECT_EQ(stream.GetState(), TTempStream::State::InMemory);
    EXPECT_TRUE(testing::FolderEntries(dir.path()).empty());

    stream.WriteString("b");
    ASSERT_EQ(stream.GetState(), TTempStream::State::Spilled);
    name = stream.FileName();
    EXPECT_EQ(name.rfind(dir.path() + "TMP", 0), 0u) << name;
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(stream.Position(), 65537);
    EXPECT_EQ(stream.BytesWritten(), 65537);

    stream.WriteString("cd");
    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadRest(), first + "bcd");
  }
  EXPECT_NE(::access(name.c_str(), F_OK), 0);
  EXPECT_TRUE(testing::FolderEntries(dir.path()).empty());
}

TEST(TempStream, StaysInMemoryWhenNoFileCanBeMade) {
  testing::TempDir dir;
  testing::ScopedEnv tmp("TMPDIR", dir.path() + "missing");
  TTempStream stream(4);
  stream.WriteString("0123456789");
  EXPECT_EQ(stream.GetState(), TTempStream::State::SpillFailed);
  stream.SetPosition(0);
  EXPECT_EQ(stream.ReadRest(), "0123456789");
}

TEST(SpanningStream, LimitAndShortSubStreams) {
  TMemoryStream thousand(std::string(1000, 'x'));
  TSpanningStream limited(thousand);
  limited.Limit = 100;
  std::vector<char> buffer(4096);
  EXPECT_EQ(limited.Read(buffer.data(), 4096), 100);
  EXPECT_EQ(limited.Read(buffer.data(), 4096), 0);

  TSpanningStream shortOne(std::make_unique<TMemoryStream>("0123456789"));
  EXPECT_EQ(shortOne.Read(buffer.data(), 20), 10);
}

TEST(SpanningStream, LeavesABorrowedStreamToItsOwner) {
  TMemoryStream caller("abcdef");
  {
    TSpanningStream span(caller);
    span.Limit = 3;
    EXPECT_EQ(span.ReadRest(), "abc");
  }
  // Still alive and where the span left it (the sanitizer would see a use
  // after free otherwise).
  EXPECT_EQ(caller.ReadRest(), "def");
}

// A stream that counts its destruction.
class CountedStream : public TMemoryStream {
 public:
  CountedStream(std::string bytes, int& destroyed)
      : TMemoryStream(std::move(bytes)), destroyed_(destroyed) {}
  ~CountedStream() override { ++destroyed_; }

 private:
  int& destroyed_;
};

// The stream given to own is freed, the handler's stream that replaced it
// is not (the sanitizer sees a bad free or a leak otherwise).
TEST(SpanningStream, FreesOnlyTheStreamItOwns) {
  int ownedDestroyed = 0;
  int callersDestroyed = 0;
  CountedStream callers("def", callersDestroyed);
  {
    TSpanningStream span(std::make_unique<CountedStream>("abc", ownedDestroyed));
    span.OnNextStream = [&](TStream*& sub) {
      if (sub == &callers) return false;
      sub = &callers;
      return true;
    };
    EXPECT_EQ(span.ReadRest(), "abcdef");
  }
  EXPECT_EQ(ownedDestroyed, 1);
  EXPECT_EQ(callersDestroyed, 0);
  callers.SetPosition(0);
  EXPECT_EQ(callers.ReadRest(), "def");
}

TEST(SpanningStream, MovesOnThroughTheHandlersStreams) {
  TMemoryStream first("abc"), second("de"), third("fgh");
  const std::vector<TStream*> next = {&second, &third};
  size_t given = 0;
  TSpanningStream span(first);
  span.OnNextStream = [&](TStream*& sub) {
    if (given == next.size()) return false;
    sub = next[given++];
    return true;
  };
  char buffer[16];
  EXPECT_EQ(span.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // Positions count from the start of the whole span.
  EXPECT_EQ(span.Position(), 4);
  EXPECT_EQ(span.Seek(3, SeekOrigin::Beginning), 3);
  EXPECT_EQ(span.Read(buffer, 16), 5);
  EXPECT_EQ(std::string(buffer, 5), "defgh");
  EXPECT_EQ(span.Position(), 8);
}

TEST(SpanningStream, AHandlerThatGivesNothingEndsTheRead) {
  TMemoryStream data("xy");
  TSpanningStream span(data);
  int asked = 0;
  span.OnNextStream = [&](TStream*&) {
    ++asked;
    return true;
  };
  char buffer[8];
  EXPECT_EQ(span.Read(buffer, 8), 2);
  EXPECT_LE(asked, 2);
  EXPECT_EQ(span.Write("z", 1), 1);
}

}  // namespace
}  // namespace zelvix::netdata
