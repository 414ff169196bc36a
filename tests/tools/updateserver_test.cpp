// The update-server stand-in, driven from outside as the client and the
// end-to-end tests drive it: through the project's HTTP client, archive
// reader and XML reader, and through a raw socket for the upload.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netdata/archive/ZL.h"
#include "netdata/http/SimpleWeb.h"
#include "netdata/xml/XMLParser.h"
#include "platform/stream/Stream.h"
#include "support/Elapsed.h"
#include "support/TempDir.h"
#include "support/UpdateServerRun.h"

namespace {

using zelvix::netdata::ReadFirstArchiveEntry;
using zelvix::netdata::TSimpleWeb;
using zelvix::netdata::TXMLParser;
using zelvix::netdata::TXMLSymbol;
using zelvix::testing::ElapsedMs;
using zelvix::testing::TempDir;
using Clock = std::chrono::steady_clock;

// Also used by the idle test as the quiet period of its raw connection, so a server that fails to
// end by itself still lets the test go on after ten seconds.
constexpr int kStartLimitMs = 10000;
constexpr const char* kIsapi = "/cgi-bin/ZelvixIsapi.dll";

// Reads in binary mode, so the bytes compared with the uploaded archive keep every CR LF as sent.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The stand-in as every test here starts it; listings requests go to the
// ISAPI path.
class ServerRun : public zelvix::testing::UpdateServerRun {
 public:
  explicit ServerRun(std::vector<std::string> extra)
      : UpdateServerRun(ZELVIX_UPDATE_SERVER, std::move(extra)) {}
  std::string Url(const std::string& query) const { return "http://" + Host() + kIsapi + query; }
};

// The outcome of one GET: ok is what the client's Get returned, code the response code as text
// (empty when no status line came), body whatever text the client holds afterwards, ms the time
// spent in Get.
struct TFetch {
  bool ok = false;
  std::string code;
  std::string body;
  int64_t ms = 0;
};

// A new client per call, so no connection or limit carries over between fetches. maxBody 0 keeps
// the client's own body limit. The code and body are read even when Get failed, so a case can
// check what came before the failure.
TFetch Fetch(const std::string& url, int timeoutSeconds = 10, int64_t maxBody = 0) {
  TSimpleWeb web(true);
  if (maxBody > 0) web.Limits.maxBody = maxBody;
  const auto start = Clock::now();
  TFetch result;
  result.ok = web.Get(url, timeoutSeconds);
  result.ms = ElapsedMs(start);
  result.code = web.ResponseCode;
  result.body = web.DataText();
  return result;
}

// A raw connection: sends bytes and collects the answer until the server
// closes, resets or goes quiet for ms.
struct TRawExchange {
  // True only when recv failed with ECONNRESET; an orderly close or a quiet timeout leaves it
  // false.
  bool reset = false;
  std::string answer;
};
// A failed connect gives back an empty answer with reset false. The poll waits up to ms for each
// read, so the quiet period starts again after every chunk that arrives.
TRawExchange RawExchange(int port, const std::string& bytes, int ms = 5000) {
  TRawExchange exchange;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return exchange;
  }
  // MSG_NOSIGNAL keeps a server that has already closed from ending the test process with SIGPIPE.
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, ms) <= 0) break;
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    // errno is read only when recv returned an error; zero means the server closed, and both end
    // the loop.
    if (got < 0) exchange.reset = errno == ECONNRESET;
    if (got <= 0) break;
    exchange.answer.append(buffer, size_t(got));
  }
  close(fd);
  return exchange;
}

// The programs of every CHANNEL of a listings answer, as the expectation
// file lists them: "id start end name" lines.
std::vector<std::string> ProgramRows(const std::string& xml) {
  // A document that parses to no symbols gives no rows. Symbol 0 is taken as the top element, and
  // each CHANNEL's PROGRAMs are walked in document order.
  TXMLParser parser;
  parser.LoadFromString(xml);
  std::vector<std::string> rows;
  if (parser.GetCount() == 0) return rows;
  TXMLSymbol* root = parser.GetSymbol(0);
  for (TXMLSymbol* channel = parser.Find(root, "CHANNEL", "", -1); channel;
       channel = parser.FindNext(root, channel, "CHANNEL", "", false)) {
    for (TXMLSymbol* program = parser.Find(channel, "PROGRAM", "", -1); program;
         program = parser.FindNext(channel, program, "PROGRAM", "", false)) {
      // A PROGRAM without a TIME child still gives a row, with empty start and end fields between
      // the spaces.
      TXMLSymbol* time = parser.Find(program, "TIME", "", -1);
      rows.push_back(channel->GetAttribute("ID") + " " + (time ? time->GetAttribute("START") : "") +
                     " " + (time ? time->GetAttribute("END") : "") + " " +
                     program->GetAttribute("NAME"));
    }
  }
  return rows;
}

std::vector<std::string> ExpectationRows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream columns(line);
    for (std::string field; std::getline(columns, field, '\t');)
      fields.push_back(field);
    if (fields.size() >= 7)
      rows.push_back(fields[0] + " " + fields[2] + " " + fields[3] + " " + fields[6]);
  }
  return rows;
}

const std::string kListingQuery =
    "?id=12&pwd=s%26cret&stdbias=-60&dstbias=-120&stdname=W.+Europe&dstname=W.+Europe+DST"
    "&bias=-60&notes=1&gmt=1&days=2&automap=1&ch=CH002,CH005";

TEST(UpdateServer, ServesChannelListAndListingsPlainAndZlWrapped) {
  ServerRun server({"--accounts", "12:s&cret", "--channels", "6", "--days", "2"});
  ASSERT_GT(server.Port(), 0);

  // The channel-list request; it becomes the first of the four journal blocks checked below.
  const TFetch list = Fetch(server.Url("?id=12&pwd=s%26cret&logos=1&chlist=1"));
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(list.code, "200");
  TXMLParser parser;
  parser.LoadFromString(list.body);
  // Exactly one top-level element, the list, whose CHANNEL children are walked below.
  ASSERT_EQ(parser.GetCount(), 1);
  std::vector<std::string> ids;
  for (TXMLSymbol* channel = parser.Find(parser.GetSymbol(0), "CHANNEL", "", -1); channel;
       channel = parser.FindNext(parser.GetSymbol(0), channel, "CHANNEL", "", false)) {
    ids.push_back(channel->GetAttribute("ID"));
    EXPECT_FALSE(channel->GetAttribute("NAME").empty());
  }
  // "--channels 6" gives six ids numbered from CH001, each with a name that is not empty.
  EXPECT_EQ(ids, (std::vector<std::string>{"CH001", "CH002", "CH003", "CH004", "CH005", "CH006"}));

  const TFetch plain = Fetch(server.Url(kListingQuery));
  // The same query with zl=1 must carry the very same document, only wrapped in an archive.
  const TFetch wrapped = Fetch(server.Url(kListingQuery + "&zl=1"));
  ASSERT_TRUE(plain.ok && wrapped.ok);
  std::string why;
  const auto unwrapped = ReadFirstArchiveEntry(wrapped.body, {}, &why);
  ASSERT_TRUE(unwrapped) << why;
  EXPECT_EQ(*unwrapped, plain.body);
  // gmt=1 and notes=1 in the query each bring their own element into the answer.
  EXPECT_NE(plain.body.find("<GMT>"), std::string::npos);
  EXPECT_NE(plain.body.find("<NOTES>"), std::string::npos);

  // The oracle lists exactly the programs the answer carried: two days of
  // two channels, from midnight of the injected day.
  const std::vector<std::string> sent = ProgramRows(plain.body);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().substr(0, 22), "CH002 2026/12/12 00:00");
  EXPECT_EQ(ExpectationRows(server.Expectation()), sent);
  // rfind(id, 0) == 0 is a prefix test, so this finds the last row of each requested channel.
  for (const char* id : {"CH002 ", "CH005 "}) {
    const auto last = std::find_if(sent.rbegin(), sent.rend(),
                                   [id](const std::string& row) { return row.rfind(id, 0) == 0; });
    ASSERT_NE(last, sent.rend());
    // Offset 6 skips the id and its space, 17 skips the start stamp and its space; the sixteen
    // characters left are the end stamp, which must be midnight two days on, as "--days 2" asks.
    EXPECT_EQ(last->substr(6 + 17, 16), "2026/12/14 00:00") << *last;
  }

  // A wrong password gets an answer that updates nothing.
  const TFetch refused = Fetch(server.Url("?id=12&pwd=wrong&ch=CH002"));
  EXPECT_NE(refused.body.find("<ERROR>"), std::string::npos);
  EXPECT_EQ(refused.body.find("<CHANNEL"), std::string::npos);

  // One block per request here: the list, the plain listings, the wrapped listings and the refused
  // fetch. That makes blocks[1] the plain listings request.
  const std::vector<std::string> blocks = zelvix::testing::JournalBlocks(server.Journal());
  ASSERT_EQ(blocks.size(), 4u);
  // The journal keeps the query parameters in the order sent and still percent-encoded.
  EXPECT_EQ(
      zelvix::testing::JournalLines(blocks[1], "QUERY "),
      (std::vector<std::string>{"id=12", "pwd=s%26cret", "stdbias=-60", "dstbias=-120",
                                "stdname=W.+Europe", "dstname=W.+Europe+DST", "bias=-60", "notes=1",
                                "gmt=1", "days=2", "automap=1", "ch=CH002,CH005"}));
  EXPECT_EQ(zelvix::testing::JournalLines(blocks[1], "KIND "),
            std::vector<std::string>{"listings"});
  // The Host header is journaled as the client sent it, with the port of this listener.
  EXPECT_EQ(zelvix::testing::JournalLines(blocks[1], "HEADER Host: "),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server.Port())});
  const auto answer = zelvix::testing::JournalLines(blocks[1], "ANSWER ");
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_NE(answer[0].find("sha256=" + zelvix::testing::Sha256Hex(plain.body)), std::string::npos);
}

// The upload exactly as the client sends it: the multipart body counts its
// closing CR LF out of Content-Length.
std::string UploadRequest(const std::string& archive, const std::string& id,
                          const std::string& password, std::string* partLinesOut = nullptr) {
  // The four form fields each take a boundary line, a disposition header, a blank line and the
  // value with its CR LF.
  const std::string boundary = "MultiPartTerminator";
  std::string partLines;
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"id", id}, {"pwd", password}, {"logos", "1"}, {"chlist", "1"}})
    partLines += "--" + boundary + "\r\ncontent-disposition: form-data; name=\"" + name +
                 "\"\r\n\r\n" + value + "\r\n";
  // The file part carries its own Content-Length, the archive size, which the journal reports as
  // "declared".
  partLines += "--" + boundary +
               "\r\ncontent-disposition: attachment; name=\"config\"; filename=\"config.zl\"\r\n"
               "Content-Type: application/octet-stream\r\nContent-Length: " +
               std::to_string(archive.size()) + "\r\n\r\n";
  if (partLinesOut) *partLinesOut = partLines;
  // The closing text is CR LF, two dashes, the boundary, two dashes and CR LF, which is the
  // boundary plus 8 bytes, but only plus 6 is counted. For the 1000-byte upload: 449 + 1000 + 6 +
  // 19 = 1474, the Content-Length the journal shows, and the two uncounted bytes are its
  // "trailing=2".
  const size_t length = partLines.size() + archive.size() + 6 + boundary.size();
  // Inserting "POST " at the front of the path gives the request line.
  return std::string(kIsapi).insert(0, "POST ") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         "Content-Type: multipart/form-data; boundary=" + boundary +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + partLines + archive +
         "\r\n--" + boundary + "--\r\n";
}

// A backup archive of exactly size bytes, written by the project's writer.
std::string ArchiveOfSize(size_t size, std::string& content) {
  // The content starts at the wanted size and, after each attempt, is grown or shrunk by however
  // far the archive missed that size. Four tries at most; an empty string means none landed
  // exactly.
  content = std::string(size, 'x');
  for (int attempt = 0; attempt < 4; ++attempt) {
    zelvix::platform::TMemoryStream stream;
    zelvix::netdata::TArchiveWriter writer(stream);
    writer.Add(content, "zelvix.ini", 0);
    writer.Finish();
    const std::string bytes = stream.Bytes();
    if (bytes.size() == size) return bytes;
    content.resize(content.size() + size - bytes.size());
  }
  return {};
}

TEST(UpdateServer, StoresTheUploadAndGivesItBackForARestore) {
  // Account 12 with an empty password, which the upload and the restore below both send.
  ServerRun server({"--accounts", "12:"});
  ASSERT_GT(server.Port(), 0);
  std::string content;
  const std::string archive = ArchiveOfSize(1000, content);
  ASSERT_EQ(archive.size(), 1000u);
  std::string partLines;
  const std::string request = UploadRequest(archive, "12", "", &partLines);
  // Checked so that a change to the form fields shows up here and not as a puzzling Content-Length
  // of 1474 below.
  ASSERT_EQ(partLines.size(), 449u);
  const TRawExchange upload = RawExchange(server.Port(), request);
  // rfind at position 0 is a prefix test: the answer must start with a 200 status line.
  EXPECT_EQ(upload.answer.rfind("HTTP/1.1 200", 0), 0u) << upload.answer;

  const std::vector<std::string> blocks = zelvix::testing::JournalBlocks(server.Journal());
  // The upload is the only request so far, hence one block.
  ASSERT_EQ(blocks.size(), 1u);
  const std::string& block = blocks[0];
  EXPECT_EQ(zelvix::testing::JournalLines(block, "HEADER Content-Length: "),
            std::vector<std::string>{"1474"});
  ASSERT_EQ(zelvix::testing::JournalLines(block, "BODY ").size(), 1u);
  // Only the first 47 characters are compared: the body length equals the declared length, two
  // bytes trail beyond it, and the body is complete.
  EXPECT_EQ(zelvix::testing::JournalLines(block, "BODY ")[0].substr(0, 47),
            "length=1474 declared=1474 trailing=2 complete=1");
  EXPECT_EQ(zelvix::testing::JournalLines(block, "MULTIPART "),
            std::vector<std::string>{"boundary=MultiPartTerminator parts=5 closed=1"});
  EXPECT_EQ(zelvix::testing::JournalLines(block, "PARTVALUE "),
            (std::vector<std::string>{"1 12", "2 ", "3 1", "4 1"}));
  EXPECT_EQ(zelvix::testing::JournalLines(block, "PART 5 "),
            std::vector<std::string>{"disposition=attachment name=config filename=config.zl "
                                     "type=application/octet-stream declared=1000 length=1000 "
                                     "sha256=" +
                                     zelvix::testing::Sha256Hex(archive)});
  EXPECT_EQ(zelvix::testing::JournalLines(block, "ARCHIVE "),
            std::vector<std::string>{"ok entries=1"});
  EXPECT_TRUE(zelvix::testing::JournalLines(block, "PROBLEM ").empty());
  EXPECT_EQ(ReadText(server.dir.path() + "uploads/12.zl"), archive);

  // The restore brings back the same bytes, and the project's reader opens them.
  const TFetch restore = Fetch(server.Url("?id=12&pwd=&config=1"));
  ASSERT_TRUE(restore.ok);
  EXPECT_EQ(restore.body, archive);
  // The project's reader recovers the exact content that ArchiveOfSize wrote.
  EXPECT_EQ(ReadFirstArchiveEntry(restore.body), content);
}

TEST(UpdateServer, FailedUploadsStoreNothing) {
  struct Case {
    const char* name;
    const char* scenario;
    bool reset;
    const char* status;
  } const cases[] = {
      {"reset mid-body", "upload:reset", true, ""},
      {"answered 500", "upload:error500", false, "HTTP/1.1 500"},
  };
  std::string content;
  // One archive serves both cases; each case starts its own server, so no stored file carries over
  // from one to the next.
  const std::string archive = ArchiveOfSize(50000, content);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerRun server({"--scenario", c.scenario});
    ASSERT_GT(server.Port(), 0);
    const TRawExchange upload = RawExchange(server.Port(), UploadRequest(archive, "12", "pw"));
    EXPECT_EQ(upload.reset, c.reset);
    // With an empty status text the comparison is of two empty strings, so the reset case checks
    // only the reset flag.
    EXPECT_EQ(upload.answer.substr(0, std::string(c.status).size()), c.status);
    EXPECT_FALSE(std::filesystem::exists(server.dir.path() + "uploads/12.zl"));
    // Nothing kept: a restore gets an archive without entries.
    const TFetch restore = Fetch(server.Url("?id=12&pwd=pw&config=1"));
    // With nothing stored, the restore answers these eight bytes and nothing more.
    EXPECT_EQ(restore.body, std::string("\x5A\x4C\x1A\x1A\x5A\x1A\x4C\x1A", 8));
  }
}

// Each fault as the HTTP client meets it. A sound answer is one whose
// programs the oracle lists; after any other the oracle stays empty, so that
// a client test can tell that nothing should have changed.
TEST(UpdateServer, FaultsAsTheHttpClientMeetsThem) {
  // How each case's body is judged after the fetch.
  enum Body { kSound, kNotXmlWhole, kBadArchive, kHtml, kNone };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* query;
    int timeoutSeconds;
    bool ok;
    const char* code;
    Body body;
  } const cases[] = {
      {"plain", {}, "", 10, true, "200", kSound},
      {"500 with HTML", {"--scenario", "error500"}, "", 10, true, "500", kHtml},
      {"stall", {"--scenario", "stall"}, "", 1, false, "", kNone},
      {"stall mid-body", {"--scenario", "stall-body"}, "", 1, false, "200", kNone},
      {"close before Content-Length", {"--scenario", "close-early"}, "", 10, false, "200", kNone},
      {"redirect loop", {"--scenario", "redirect-loop"}, "", 10, true, "302", kHtml},
      {"redirect to another host", {"--scenario", "redirect-other"}, "", 10, true, "200", kSound},
      {"chunked at odd points", {"--scenario", "chunked"}, "", 10, true, "200", kSound},
      {"gzip", {"--scenario", "gzip"}, "", 10, true, "200", kSound},
      {"truncated gzip", {"--scenario", "gzip-truncated"}, "", 10, false, "200", kNone},
      {"ZL with a bad CRC", {"--scenario", "zl-badcrc"}, "&zl=1", 10, true, "200", kBadArchive},
      {"truncated ZL", {"--scenario", "truncated"}, "&zl=1", 10, true, "200", kBadArchive},
      {"truncated XML", {"--scenario", "truncated"}, "", 10, true, "200", kNotXmlWhole},
      {"unclosed XML", {"--scenario", "unclosed"}, "", 10, true, "200", kNotXmlWhole},
      {"two top elements", {"--scenario", "two-tops"}, "", 10, true, "200", kNotXmlWhole},
      {"oversized",
       {"--scenario", "oversized", "--oversize-bytes", "3000000"},
       "",
       10,
       false,
       "200",
       kNone},
      {"a byte at a time", {"--scenario", "drip", "--drip-ms", "2000"}, "", 1, false, "", kNone},
      {"slow", {"--scenario", "slow", "--slow-ms", "700"}, "", 10, true, "200", kSound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerRun server(c.arguments);
    ASSERT_GT(server.Port(), 0);
    // The body limit is 1 MiB (1048576 bytes), so the oversized case, which sends 3000000 bytes,
    // must make Get fail.
    const TFetch got = Fetch(server.Url(std::string("?id=12&pwd=pw&ch=CH001,CH002") + c.query),
                             c.timeoutSeconds, 1 << 20);
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_EQ(got.code, c.code);
    // The one-second cases, stall and drip, must give up well inside five seconds, which shows the
    // request timeout and not some other limit ended them.
    if (c.timeoutSeconds == 1) {
      EXPECT_LT(got.ms, 5000);
    }
    const std::string expectation = server.Expectation();
    switch (c.body) {
      case kSound:
        EXPECT_FALSE(ExpectationRows(expectation).empty());
        EXPECT_EQ(ProgramRows(got.body), ExpectationRows(expectation));
        break;
      case kNotXmlWhole:
        // A document cut short or malformed does not end with the closing LISTINGS tag and its CR
        // LF.
        EXPECT_FALSE(got.body.ends_with("</LISTINGS>\r\n"));
        EXPECT_EQ(expectation, "");
        break;
      case kBadArchive:
        // The body still opens with the same four bytes as the archives above, yet the project's
        // reader refuses it.
        EXPECT_EQ(got.body.substr(0, 4), "\x5A\x4C\x1A\x1A");
        EXPECT_FALSE(ReadFirstArchiveEntry(got.body));
        EXPECT_EQ(expectation, "");
        break;
      case kHtml:
        EXPECT_NE(got.body.find("<html>"), std::string::npos);
        EXPECT_EQ(expectation, "");
        break;
      case kNone:
        EXPECT_EQ(expectation, "");
        break;
    }
  }
}

// The first listener answers 302 to a second listener; that one journals the follow-up request,
// whose Host header names a port other than the first listener's.
TEST(UpdateServer, RedirectToAnotherHostIsJournaledAtTheSecondListener) {
  ServerRun server({"--scenario", "redirect-other"});
  ASSERT_GT(server.Port(), 0);
  ASSERT_TRUE(Fetch(server.Url("?id=12&pwd=pw&ch=CH001")).ok);
  const std::vector<std::string> blocks = zelvix::testing::JournalBlocks(server.Journal());
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_NE(blocks[0].find("listener=1"), std::string::npos);
  EXPECT_NE(blocks[0].find("ANSWER 302"), std::string::npos);
  EXPECT_NE(blocks[1].find("listener=2"), std::string::npos);
  EXPECT_EQ(zelvix::testing::JournalLines(blocks[1], "HEADER Host: ").size(), 1u);
  EXPECT_NE(zelvix::testing::JournalLines(blocks[1], "HEADER Host: ")[0],
            "127.0.0.1:" + std::to_string(server.Port()));
}

// Answers that are whole and well-formed but say what a careful client must
// refuse or limit; the oracle lists only what it should store.
TEST(UpdateServer, HostileListingsAnswers) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<const char*> inAnswer;
    std::vector<std::string> stored;
    // Empty unless set; only the partial answer gives it, to check that the COMPLETE element is
    // absent.
    std::vector<const char*> notInAnswer = {};
  } const cases[] = {
      {"hostile CHANNEL ids",
       {"--scenario", "hostile-channel"},
       {"<CHANNEL ID=\"..\"", "<CHANNEL ID=\"../escape\"", "<CHANNEL ID=\"x,y\""},
       {"CH001", "CH002", "CH003"}},
      {"hostile MAP ids", {"--scenario", "hostile-map"}, {"<MAP ID=\"\"/>"}, {"CH001", "CH003"}},
      {"a CHANNEL not requested",
       {"--scenario", "unrequested"},
       {"<CHANNEL ID=\"NOTASKED\""},
       {"CH001", "CH002", "CH003"}},
      {"hostile DEFER",
       {"--scenario", "defer", "--defer-time", "-5"},
       {"<DEFER TIME=\"-5\" LOAD=\"95\" MAXLOAD=\"100\"/>"},
       {"CH001", "CH002", "CH003"}},
      {"a partial answer",
       {"--scenario", "partial"},
       {"UPD=\"1\""},
       {"CH001", "CH002", "CH003"},
       {"<COMPLETE/>"}},
      {"a hostile warning",
       {"--scenario", "hostile-warning"},
       {"<WARNING>late\x1b[1A\r\nFAKE: Channels Updated = 99</WARNING>"},
       {"CH001", "CH002", "CH003"}},
      {"pushed configuration",
       {"--scenario", "push-config"},
       {"<CONFIG>\r\n5A4C1A1A5A1A4C1A\r\n</CONFIG>"},
       {"CH001", "CH002", "CH003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerRun server(c.arguments);
    ASSERT_GT(server.Port(), 0);
    const TFetch got = Fetch(server.Url("?id=12&pwd=pw&ch=CH001,CH002,CH003"));
    ASSERT_TRUE(got.ok);
    for (const char* text : c.inAnswer)
      EXPECT_NE(got.body.find(text), std::string::npos) << text;
    for (const char* text : c.notInAnswer)
      EXPECT_EQ(got.body.find(text), std::string::npos) << text;
    // The first field of each expectation row is the channel id; the set sorts them and drops
    // duplicates, so the vector compared below lists each stored channel once, in order.
    std::set<std::string> stored;
    for (const std::string& row : ExpectationRows(server.Expectation()))
      stored.insert(row.substr(0, row.find(' ')));
    EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.end()), c.stored);
  }
}

// The first field of each case is the scenario. Only a whole list has its CHANNEL elements
// counted, and a listings-only scenario must leave the list whole with all four channels.
TEST(UpdateServer, ChannelListFaults) {
  struct Case {
    const char* name;
    const char* scenario;
    bool whole;
    size_t channels;
  } const cases[] = {
      {"empty list", "empty-list", true, 0},
      {"truncated list", "chlist:truncated", false, 0},
      {"listings fault leaves the list alone", "listings:error500", true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerRun server({"--channels", "4", "--scenario", c.scenario});
    ASSERT_GT(server.Port(), 0);
    const TFetch got = Fetch(server.Url("?id=12&pwd=pw&logos=1&chlist=1"));
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.code, "200");
    EXPECT_EQ(got.body.ends_with("</CHANNELS>\r\n"), c.whole);
    size_t count = 0;
    // The trailing space in "<CHANNEL " keeps the CHANNELS tag from being counted; ++at moves the
    // search past each hit.
    for (size_t at = 0; (at = got.body.find("<CHANNEL ", at)) != std::string::npos; ++at)
      ++count;
    if (c.whole) {
      EXPECT_EQ(count, c.channels);
    }
  }
}

TEST(UpdateServer, ServesUpdateDefinitionsAndDownloads) {
  ServerRun server({"--offer-version", "2.0.0.1"});
  ASSERT_GT(server.Port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const TFetch definition = Fetch(base + "/updates/zelvixcfg.txt?id=000000&curver=1.0.0.1");
  ASSERT_TRUE(definition.ok);
  EXPECT_EQ(definition.body,
            "[global]\r\nurl=" + base + "/updates/zelvixcfg.zl\r\nversion=2.0.0.1\r\n");
  const TFetch download = Fetch(base + "/updates/zelvixcfg.zl?id=000000&curver=1.0.0.1");
  ASSERT_TRUE(download.ok);
  // The download's first archive entry is a small shell script that exits with 0.
  EXPECT_EQ(ReadFirstArchiveEntry(download.body), "#!/bin/sh\nexit 0\n");
  // A path whose encoded form climbs out of the updates folder is answered with 404.
  EXPECT_EQ(Fetch(base + "/updates/..%2Fetc.txt").code, "404");
}

// A journal, expectation or upload folder that cannot be written would
// leave a test reading an empty record of a run that looked sound; the
// stand-in refuses to start instead.
TEST(UpdateServer, RefusesToStartWhenItsRecordsCannotBeWritten) {
  const struct Row {
    const char* option;
    const char* value;
  } rows[] = {
      {"--journal", "/"},
      {"--expect", "/nonexistent-zelvix-folder/expect"},
      {"--upload-dir", "/nonexistent-zelvix-folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    ServerRun server({row.option, row.value, "--idle-seconds", "1"});
    // Port 0 means it never reported a listening port.
    EXPECT_EQ(server.Port(), 0);
    const std::optional<int> status = server.WaitExit(kStartLimitMs);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
  }
}

TEST(UpdateServer, EndsByItselfWhenIdleEvenWithAStalledConnection) {
  ServerRun server({"--idle-seconds", "1", "--scenario", "stall"});
  ASSERT_GT(server.Port(), 0);
  const auto start = Clock::now();
  // Holds a connection whose answer never comes until the server ends.
  const TRawExchange stalled = RawExchange(
      server.Port(), std::string("GET ") + kIsapi + "?id=1&pwd=&ch=A HTTP/1.1\r\nHost: x\r\n\r\n",
      kStartLimitMs);
  // The connection gets no bytes at all before the server closes it.
  EXPECT_EQ(stalled.answer, "");
  const std::optional<int> status = server.WaitExit(kStartLimitMs);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // At least 900 ms shows it waited out the idle period; under 8000 ms shows the stalled
  // connection did not keep it alive.
  EXPECT_GE(ElapsedMs(start), 900);
  EXPECT_LT(ElapsedMs(start), 8000);
}

}  // namespace
