/*
 * Tests the client's protocol helpers: building the listings, channel-list and config URLs,
 * collecting channel ids from ini files, reading the forced-time switch, formatting sizes and
 * Content-Length values, decoding plain or archived answers, vetting HTTP answers, and building,
 * sending and timing the multipart upload. Most tests are tables: each row starts from a literal
 * or a fresh BaseRequest, applies its change and compares one result, with SCOPED_TRACE naming the
 * row that failed. The upload tests run a TLoopbackPeer that records every byte the transport
 * sent, so the request can be compared exactly.
 */
#include "client/engine/Protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netdata/archive/ZL.h"
#include "platform/net/NetWait.h"
#include "platform/stream/Stream.h"
#include "platform/time/DateTime.h"
#include "support/LoopbackPeer.h"
#include "support/TempDir.h"

namespace zelvix::client {
namespace {

using testing::TempDir;

// Sets every field so that each URL row differs from the defaults only by its change; the password
// "p&w d" and channel "A B&C" show the escaping, where '&' becomes %26 and a space becomes '+'.
TListingsRequest BaseRequest() {
  TListingsRequest request;
  request.server = "127.0.0.1:8080";
  request.userIdText = "12";
  request.password = "p&w d";
  // Central Europe in summer.
  request.zone.Bias = -60;
  request.zone.StandardBias = 0;
  request.zone.DaylightBias = -60;
  platform::SetZoneName(request.zone.StandardName, u"W. Europe Standard Time");
  platform::SetZoneName(request.zone.DaylightName, u"W. Europe Daylight Time");
  request.daylightInForce = true;
  request.clientVersion = "1.0.0.1 2026/12/01 08:00:00";
  request.mediaPlayerVersion = "Unknown/Uninstalled";
  request.viewerVersion = "0.0.0.0";
  request.qrxVersion = "0.0.0.0";
  request.channelIds = {"A B&C", "KABC"};
  return request;
}

TEST(ListingsURL, SendsTheFieldsInOrder) {
  const std::string base =
      "http://127.0.0.1:8080/cgi-bin/ZelvixIsapi.dll?id=12&pwd=p%26w+d&stdbias=-60&dstbias=-120"
      "&stdname=W.+Europe+Standard+Time&dstname=W.+Europe+Daylight+Time"
      "&cltver=1.0.0.1+2026%2F12%2F01+08:00:00&wmpver=Unknown%2FUninstalled&zvver=0.0.0.0"
      "&qrxver=0.0.0.0&bias=-120";
  struct Row {
    const char* name;
    std::function<void(TListingsRequest&)> change;
    std::string url;
  } rows[] = {
      {"defaults", [](TListingsRequest&) {}, base + "&gmt=1&zl=1&days=7&automap=1&ch=A+B%26C,KABC"},
      {"short notes without notes send none",
       [](TListingsRequest& r) {
         // These options leave out the gmt, zl, notes and days pairs, and clearing daylightInForce
         // changes only the final bias: the expected text cuts the last four characters "-120" off
         // base and appends "-60".
         r.options = {false, true, false, false, 0};
         r.daylightInForce = false;
       },
       base.substr(0, base.size() - 4) + "-60&automap=1&ch=A+B%26C,KABC"},
      {"short notes",
       [](TListingsRequest& r) {
         // Gives notes=2 and days=3 without gmt or zl; across the rows days follows the last
         // option value (3 here, 2 below), and a 0 there sends no days pair.
         r.options = {true, true, false, false, 3};
       },
       base + "&notes=2&days=3&automap=1&ch=A+B%26C,KABC"},
      {"forced time and deferred",
       [](TListingsRequest& r) {
         r.options = {true, false, false, true, 2};
         // forcetime goes right after pwd, formatted yyyy/mm/dd hh:mm:ss with each '/' sent as
         // %2F, and base.substr(base.find("&stdbias")) reuses the rest of base unchanged; defer=1
         // lands between automap and ch.
         r.forcedTime = platform::EncodeDateTime(2026, 3, 4, 5, 6, 7, 0);
         r.deferred = true;
       },
       "http://127.0.0.1:8080/cgi-bin/"
       "ZelvixIsapi.dll?id=12&pwd=p%26w+d&forcetime=2026%2F03%2F04+05:06:07" +
           base.substr(base.find("&stdbias")) +
           "&notes=1&zl=1&days=2&automap=1&defer=1&ch=A+B%26C,KABC"},
  };
  // Each row gets a fresh BaseRequest, so one row's change never carries into the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TListingsRequest request = BaseRequest();
    row.change(request);
    EXPECT_EQ(ListingsURL(request), row.url);
  }
}

TEST(OtherRequests, ChannelListAndRestore) {
  EXPECT_EQ(ChannelListURL("h:81", "12", "", true, false, true),
            "http://h:81/cgi-bin/ZelvixIsapi.dll?id=12&pwd=&logos=1&chlist=1&zl=1");
  EXPECT_EQ(ChannelListURL("h", "12", "a=b", false, true, false),
            "http://h/cgi-bin/ZelvixIsapi.dll?id=12&pwd=a%3Db&logos=1&chlist=0&dbg=1");
  EXPECT_EQ(ConfigDownloadURL("h", "7", "x"),
            "http://h/cgi-bin/ZelvixIsapi.dll?id=7&pwd=x&config=1");
}

// Only zelvix.ini and zelvixB.ini count, so "zzz" from other.ini is absent; the empty ID is
// skipped, "abc" and "ABC" count as one id, the order ignores case ("b&1" before "KXYZ"), and
// Count=2000000000 reads only the sections that exist.
TEST(ActiveChannelIds, SortedOnceEachAndBoundedBySections) {
  TempDir dir;
  dir.Write("zelvix.ini",
            "[Channels]\r\nCount=3\r\n[Channel1]\r\nID=abc\r\n[Channel2]\r\nID=\r\n[Channel3]"
            "\r\nID=KXYZ\r\n");
  dir.Write("zelvixB.ini",
            "[Channels]\r\nCount=2000000000\r\n[Channel1]\r\nID=ABC\r\n[Channel2]\r\nID=b&1\r\n");
  dir.Write("other.ini", "[Channels]\r\nCount=1\r\n[Channel1]\r\nID=zzz\r\n");
  EXPECT_EQ(ActiveChannelIds(dir.path()), (std::vector<std::string>{"abc", "b&1", "KXYZ"}));
}

// Absent gives 0 and a bare switch gives now; a date alone gives midnight of that day, and text
// without slashes or with an impossible month and day gives 0.
TEST(ParseForcedTime, ReadsTheSwitchValue) {
  const platform::TDateTime now = platform::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0);
  struct Row {
    const char* name;
    const char* value;
    bool present;
    platform::TDateTime time;
  } rows[] = {
      {"absent", "", false, 0},
      {"flag alone is now", "", true, now},
      {"date and time", "2026/01/02 03:04:05", true,
       platform::EncodeDateTime(2026, 1, 2, 3, 4, 5, 0)},
      {"date", "2026/01/02", true, platform::EncodeDate(2026, 1, 2)},
      {"no separator", "20260102", true, 0},
      {"impossible date", "2026/13/40", true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_DOUBLE_EQ(ParseForcedTime(row.value, row.present, now), row.time);
  }
}

// Sizes round up to whole K, with 0 giving "0K", until they pass 1048576 bytes; past that they
// round up to whole M, so 1048576 is "1024K" but 1048577 is "2M".
TEST(FormatTransferSize, RoundsUpToKOrM) {
  struct Row {
    int64_t bytes;
    const char* text;
  } rows[] = {{0, "0K"},          {1, "1K"},       {1024, "1K"},       {1025, "2K"},
              {1048576, "1024K"}, {1048577, "2M"}, {5 * 1048576, "5M"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(FormatTransferSize(row.bytes), row.text);
  }
}

// Wraps text in a ZL archive whose single entry is named answer.xml and returns the archive's
// bytes for the decoding tests.
std::string Archive(const std::string& text) {
  platform::TMemoryStream stream;
  netdata::TArchiveWriter writer(stream);
  writer.Add(text, "answer.xml", 3);
  writer.Finish();
  return stream.Bytes();
}

// Spaces around the digits are accepted; trailing letters, a sign, empty text and a value past the
// int64 range (99999999999999999999 exceeds about 9.22e18) all give 0.
TEST(ContentLengthValue, ANumberOrNothing) {
  const std::pair<const char*, int64_t> rows[] = {
      {"1474", 1474},
      {" 12 ", 12},
      {"12abc", 0},
      {"abc", 0},
      {"", 0},
      {"-5", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& [text, value] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ContentLengthValue(text), value);
  }
}

// Text that is not an archive comes back unchanged, including the two characters "ZL", and an
// archive comes back as the text of its first entry.
TEST(DecodeResponseText, PlainOrTheArchivesFirstEntry) {
  const std::string xml = "<LISTINGS><CHANNEL ID=\"K\"/></LISTINGS>";
  EXPECT_EQ(DecodeResponseText(xml), xml);
  EXPECT_EQ(DecodeResponseText("ZL"), "ZL");
  EXPECT_EQ(DecodeResponseText(Archive(xml)), xml);

  std::string badCrc = Archive(xml);
  badCrc[4 + 28] ^= 0x55;  // the entry header's CRC field
  std::string flipped = Archive(xml);
  flipped[flipped.size() - 10] ^= 0x55;  // inside the compressed data
  const std::string whole = Archive(xml);
  // Each damaged archive must raise EUpdateError rather than return partial or wrong text.
  struct Row {
    const char* name;
    std::string body;
  } rows[] = {
      {"bad CRC", badCrc},
      {"damaged data", flipped},
      {"truncated in the data", whole.substr(0, whole.size() - 12)},
      {"truncated in the header", whole.substr(0, 20)},
      {"magic alone", whole.substr(0, 4)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(DecodeResponseText(row.body), EUpdateError);
  }
}

// A body is returned only when the answer's first field is true and the status is 200; a 500
// throws with "Server answered: " plus the status line, and an answer marked incomplete throws
// even with status 200.
TEST(UsableBody, OnlyACompleteOkAnswer) {
  THttpAnswer answer{true, "200", "HTTP/1.1 200 OK", "<X/>", ""};
  EXPECT_EQ(UsableBody(answer), "<X/>");
  answer.statusCode = "500";
  answer.statusLine = "HTTP/1.1 500 Internal Server Error";
  try {
    UsableBody(answer);
    FAIL() << "a 500 was taken as data";
  } catch (const EUpdateError& e) {
    EXPECT_STREQ(e.what(), "Server answered: HTTP/1.1 500 Internal Server Error");
  }
  EXPECT_THROW(UsableBody({false, "200", "HTTP/1.1 200 OK", "", "cut short"}), EUpdateError);
}

// The worked sizes: the part lines plus their CRLFs make 449 bytes and the declared Content-Length
// is 1474, while part lines, the 1000-byte archive and the tail come to 1476 bytes on the wire.
TEST(Multipart, TheThousandByteExample) {
  const TUploadFields fields{"12", "", true, false};
  const std::vector<std::string> lines = MultipartPartLines(fields, 1000);
  int64_t partBytes = 0;
  for (const std::string& line : lines)
    partBytes += int64_t(line.size()) + 2;
  EXPECT_EQ(partBytes, 449);
  EXPECT_EQ(MultipartContentLength(lines, 1000), 1474);
  EXPECT_EQ(partBytes + 1000 + int64_t(MultipartTail().size()), 1476);
  EXPECT_EQ(lines[1], "content-disposition: form-data; name=\"id\"");
  EXPECT_EQ(lines[lines.size() - 4],
            "content-disposition: attachment; name=\"config\"; filename=\"config.zl\"");

  // The debug flag adds a part of four more lines.
  EXPECT_EQ(MultipartPartLines({"12", "", true, true}, 1000).size(), lines.size() + 4)
      << "dbg part";
  // A password holding CRLF and the boundary text would close its part early, so building the
  // parts refuses it.
  EXPECT_THROW(MultipartPartLines({"12", "pw\r\n--MultiPartTerminator", true, false}, 1),
               EUpdateError);
}

// The peer reads until the closing boundary and answers 200; the recorded request has a Host
// header without the port, a Content-Length of 1474, and a body of 1476 bytes after the headers.
TEST(Upload, SendsTheBytesThePeerCounts) {
  const std::string archive(1000, 'z');
  testing::TLoopbackPeer peer([](testing::TPeerConnection& c) {
    c.ReadUntil("--MultiPartTerminator--\r\n");
    c.Send(testing::HttpResponse(200, "thanks"));
    c.WaitClosed(5000);
  });
  std::vector<std::string> log;
  TWebTransport transport([&](const std::string& line) { log.push_back(line); });
  const std::string base =
      "http://127.0.0.1:" + std::to_string(peer.Port()) + "/cgi-bin/ZelvixIsapi.dll";
  EXPECT_TRUE(transport.Upload({base, {"12", "", true, false}, archive, "CONFIG.ZL"}));

  const std::string sent = peer.JournalText();
  const size_t headEnd = sent.find("\r\n\r\n");
  ASSERT_NE(headEnd, std::string::npos);
  const std::string head = sent.substr(0, headEnd + 4);
  EXPECT_EQ(head,
            "POST /cgi-bin/ZelvixIsapi.dll HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: multipart/form-data; boundary=MultiPartTerminator\r\nContent-Length: "
            "1474\r\n\r\n");
  EXPECT_EQ(sent.size() - head.size(), 1476u);
  // The empty password still gets its own part, whose value line is empty.
  EXPECT_NE(
      sent.find(
          "--MultiPartTerminator\r\ncontent-disposition: form-data; name=\"pwd\"\r\n\r\n\r\n"),
      std::string::npos);
  EXPECT_TRUE(sent.ends_with(std::string(1000, 'z') + "\r\n--MultiPartTerminator--\r\n"));
}

// The rows show the deadline as kUploadBaseMs plus 256000 ms per MiB (1048576 bytes at 4096 bytes
// a second), capped at requestDeadlineSeconds * 1000: 80 MiB adds 20480000 ms, which the default
// deadline cuts short but the maximum allows, and the minimum deadline caps even an empty archive.
TEST(Upload, TheDeadlineGrowsWithTheArchiveUpToTheOperatorsDeadline) {
  struct Row {
    const char* name;
    int64_t bytes;
    int32_t requestDeadlineSeconds;
    int64_t deadlineMs;
  } rows[] = {
      {"an empty archive", 0, kDefaultRequestDeadlineSeconds, kUploadBaseMs},
      {"a megabyte", 1 << 20, kDefaultRequestDeadlineSeconds, kUploadBaseMs + 256000},
      {"five pictures of 16 MB", int64_t(80) << 20, kDefaultRequestDeadlineSeconds,
       kDefaultRequestDeadlineSeconds * 1000},
      {"five pictures, a day allowed", int64_t(80) << 20, kMaxRequestDeadlineSeconds,
       kUploadBaseMs + 20480000},
      {"a short deadline set", 0, kMinRequestDeadlineSeconds, kMinRequestDeadlineSeconds * 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTransportLimits limits;
    limits.requestDeadlineSeconds = row.requestDeadlineSeconds;
    EXPECT_EQ(UploadDeadlineMs(row.bytes, limits), row.deadlineMs);
  }
}

// The answer to an upload trickles in for seconds: its wait ends at the
// upload's deadline, later for a larger archive.
TEST(Upload, ATrickleOfAnswerBytesEndsAtTheDeadline) {
  struct Row {
    const char* name;
    size_t archiveBytes;
    int64_t atLeastMs;
    int64_t atMostMs;
  } rows[] = {
      {"a small archive", 2, 0, 3000},
      {"an archive that takes two seconds at the slowest rate", 2000, 2500, 6000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string archive(row.archiveBytes, 'z');
    testing::TLoopbackPeer peer([](testing::TPeerConnection& c) {
      c.ReadUntil("--MultiPartTerminator--\r\n");
      // The header promises 1000 bytes but only 100 follow, so the answer never completes and only
      // the deadline can end the wait.
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
      // One byte at a time, each well inside the stall limit.
      c.SendChunks(std::string(100, 'x'), 1, 100);
      c.WaitClosed(5000);
    });
    std::vector<std::string> log;
    // A minimum of 1000 bytes a second makes the 2000-byte archive's deadline about two seconds
    // longer than the 2-byte one's, which is what the rows' time bounds check.
    TTransportLimits limits{kDefaultTimeOutSeconds, 700, 400};
    limits.uploadMinBytesPerSecond = 1000;
    TWebTransport transport([&](const std::string& line) { log.push_back(line); }, {}, limits);
    const std::string base =
        "http://127.0.0.1:" + std::to_string(peer.Port()) + "/cgi-bin/ZelvixIsapi.dll";
    const int64_t start = platform::MonotonicMs();
    EXPECT_TRUE(transport.Upload({base, {"12", "", false, false}, archive, "CONFIG.ZL"}));
    const int64_t elapsed = platform::MonotonicMs() - start;
    EXPECT_GE(elapsed, row.atLeastMs);
    EXPECT_LT(elapsed, row.atMostMs);
    ASSERT_FALSE(log.empty());
    // Even after the time-out Upload returns true, and the log's last line reports the time-out.
    EXPECT_TRUE(log.back().starts_with("Time-Out during transfer (")) << log.back();
  }
}

}  // namespace
}  // namespace zelvix::client
