/*
 * Tests the memory and file streams: seeking, reads that must fill the buffer against reads that
 * may return less, copying, resizing, and the EStreamError raised for bad seeks, short sources,
 * read-only files and missing paths. One test runs a file open on a FIFO in another thread. If
 * that open stalls, the test unblocks it so the failure is reported instead of hanging.
 */
#include "platform/stream/Stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "support/TempDir.h"

namespace zelvix::platform {
namespace {

TEST(MemoryStream, ReadsWritesAndSeeksLikeAFile) {
  TMemoryStream stream;
  stream.WriteString("hello world");
  EXPECT_EQ(stream.Position(), 11);
  // On 11 bytes, seeking 5 back from the end gives 6, so "there!" overwrites "world" and adds one
  // byte, for 12 in all.
  EXPECT_EQ(stream.Seek(-5, SeekOrigin::End), 6);
  stream.WriteString("there!");
  EXPECT_EQ(stream.Bytes(), "hello there!");
  stream.SetPosition(0);
  char head[5];
  stream.ReadBuffer(head, 5);
  EXPECT_EQ(std::string(head, 5), "hello");
  EXPECT_EQ(stream.ReadRest(), " there!");
  // At the end, Read returns 0 bytes, while ReadBuffer throws because it cannot fill the request.
  EXPECT_EQ(stream.Read(head, 5), 0);
  EXPECT_THROW(stream.ReadBuffer(head, 1), EStreamError);
  EXPECT_THROW(stream.Seek(-1, SeekOrigin::Beginning), EStreamError);
  // Seeking past the end and writing fills the gap with zeros.
  stream.Seek(2, SeekOrigin::End);
  stream.WriteString("x");
  EXPECT_EQ(stream.Bytes(), std::string("hello there!\0\0x", 15));
}

TEST(FileStream, CopiesAndResizesThroughTheFile) {
  zelvix::testing::TempDir dir;
  const std::string path = dir.path() + "data.bin";
  {
    TFileStream file(path, TFileStream::Mode::Create);
    TMemoryStream source(std::string(200000, 'a') + "end");
    // A count of 0 copies everything from the source's position to its end, here all 200003 bytes.
    EXPECT_EQ(file.CopyFrom(source, 0), 200003);
    EXPECT_EQ(file.Size(), 200003);
    file.SetSize(10);
    // Shrinking below the current position moves the position to the new end.
    EXPECT_EQ(file.Position(), 10);
  }
  TFileStream file(path, TFileStream::Mode::OpenRead);
  EXPECT_EQ(file.ReadRest(), std::string(10, 'a'));
  EXPECT_THROW(file.WriteString("x"), EStreamError);
  EXPECT_THROW(TFileStream(dir.path() + "missing", TFileStream::Mode::OpenRead), EStreamError);
}

// Pictures are opened by the names that settings give; one that is a FIFO
// with no writer must fail like an unreadable file, not hang the program.
TEST(FileStream, OpenForReadingRefusesAFifoWithoutWaitingForAWriter) {
  zelvix::testing::TempDir dir;
  const std::string fifo = dir.path() + "logo.gif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto open = std::async(std::launch::async, [&] {
    try {
      TFileStream file(fifo, TFileStream::Mode::OpenRead);
      return std::string("opened");
    } catch (const EStreamError& error) {
      return std::string(error.what());
    }
  });
  if (open.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // On Linux, opening a FIFO read-write does not block and counts as a writer, so a stalled
    // reader open can return and the future can be joined before the test fails.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // lets the open go
    if (writer >= 0) ::close(writer);
    open.wait();
    FAIL() << "the open waited for a writer";
  }
  const std::string outcome = open.get();
  EXPECT_NE(outcome, "opened");
  // The error message must name the file, so the user can tell which picture failed.
  EXPECT_NE(outcome.find("logo.gif"), std::string::npos) << outcome;
}

TEST(MemoryStream, CopyFromRaisesWhenTheSourceRunsShort) {
  TMemoryStream source("abc");
  TMemoryStream target;
  // Four bytes are asked of a three-byte source, so the copy runs short and throws.
  EXPECT_THROW(target.CopyFrom(source, 4), EStreamError);
}

}  // namespace
}  // namespace zelvix::platform
