/*
 * Tests the steps of an update check one by one: ParseUpdateDefinition takes url and version from
 * a [global] section and from one named by the id, and JudgeUpdateDefinition compares versions and
 * builds the query address. Also covered are the address checks and builders, UpdaterArguments,
 * ReadUpdateSwitches, and CheckDefinition, which fetches a definition through a TDefinitionFetch,
 * parses and judges it, and reports each step to a logger. The fixture serves one body and records
 * every URL it is asked for, so a test can change the body or its completeness before calling
 * Check.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "autoupdate/UpdateDefinition.h"
#include "support/TempDir.h"

namespace zelvix::autoupdate {
namespace {

// Section names and keys match without regard to case and keys are trimmed, while a value keeps
// its blanks; of several matching sections the later one wins; CRLF, LF and lone CR all end a
// line, and a last line without one is still read.
TEST(UpdateDefinition, ReadsGlobalAndOwnSections) {
  struct Row {
    const char* name;
    std::string text;
    std::string id;
    std::optional<std::string> url;
    std::optional<std::string> version;
  } rows[] = {
      {"section name in capitals", "[GLOBAL]\r\nurl=http://u/new\r\nversion=9.9.9.9\r\n", "000000",
       "http://u/new", "9.9.9.9"},
      {"key with blanks keeps the value's blank", "[global]\nversion = 2.0\n", "x", std::nullopt,
       " 2.0"},
      {"own section after global wins", "[global]\rurl=http://g/\r[AbC]\rurl=http://own/\r", "abc",
       "http://own/", std::nullopt},
      {"global after own section wins", "[abc]\nurl=http://own/\n[Global]\nurl=http://g/\n", "abc",
       "http://g/", std::nullopt},
      {"other sections and lines before any are skipped",
       "url=http://before/\n[other]\nurl=http://other/\nversion=5\n[global]\nversion=1\n", "abc",
       std::nullopt, "1"},
      {"empty id reads global alone", "[]\nurl=http://empty/\n[global]\nversion=3\n", "",
       std::nullopt, "3"},
      {"value keeps everything after the first equals sign", "[global]\n URL =http://a/?b=c\n",
       "id", "http://a/?b=c", std::nullopt},
      {"checksum is read too", "[global]\nSHA256=ab12\nversion=7\n", "id", std::nullopt, "7"},
      {"lines without equals sign and blank lines", "[global]\n\n\nnothing here\r\n\r\nversion=4",
       "id", std::nullopt, "4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only url and version are compared; a sha256 line is read without disturbing the version.
    const TUpdateDefinition definition = ParseUpdateDefinition(row.text, row.id);
    EXPECT_EQ(definition.url, row.url);
    EXPECT_EQ(definition.version, row.version);
  }
}

// The flag marks lines inside a matching section, its header included; "[other]" ends the global
// section, so it and the lines after it get 0.
TEST(UpdateDefinition, LogsEveryLineWithItsSectionFlag) {
  std::vector<std::string> lines;
  ParseUpdateDefinition("intro\r\n[global]\r\nurl=x\n[other]\rversion=1", "id",
                        [&](bool inSection, std::string_view line) {
                          lines.push_back((inSection ? "1 " : "0 ") + std::string(line));
                        });
  EXPECT_EQ(lines, (std::vector<std::string>{"0 intro", "1 [global]", "1 url=x", "0 [other]",
                                             "0 version=1"}));
}

TEST(UpdateDefinition, JudgesTheOffer) {
  struct Row {
    const char* name;
    std::optional<std::string> url;
    std::optional<std::string> version;
    const char* current;
    bool force;
    std::string address;
    std::string logged;
  } rows[] = {
      {"newer", "http://u/z.zl", "9.9.9.9", "1.0.0.0", false,
       "http://u/z.zl?id=000000&curver=1.0.0.0",
       "Updated version available: 9.9.9.9 (currently at 1.0.0.0)"},
      {"newer by natural order", "http://u/z", "1.0.0.10", "1.0.0.9", false,
       "http://u/z?id=000000&curver=1.0.0.9",
       "Updated version available: 1.0.0.10 (currently at 1.0.0.9)"},
      {"equal", "http://u/z", "1.0.0.0", "1.0.0.0", false, "",
       "Currently using most recent version: 1.0.0.0"},
      {"older", "http://u/z", "0.9", "1.0.0.0", false, "",
       "Older version available: 0.9 (currently at 1.0.0.0)"},
      {"forced equal", "http://u/z", "1.0.0.0", "1.0.0.0", true,
       "http://u/z?id=000000&curver=1.0.0.0",
       "Updated version available: 1.0.0.0 (currently at 1.0.0.0)"},
      {"missing updater file counts as 0.0.0.0", "https://u/q", "0.0.0.1", "0.0.0.0", false,
       "https://u/q?id=000000&curver=0.0.0.0",
       "Updated version available: 0.0.0.1 (currently at 0.0.0.0)"},
      {"no url", std::nullopt, "2", "1", false, "", "No update URL found"},
      {"no version", "http://u/z", std::nullopt, "1", false, "", "No update version found"},
      {"blank in the url", "http://u/z /EXIT=4", "2", "1", false, "",
       "Update URL refused: http://u/z /EXIT=4"},
      {"not http", "file:///etc/passwd", "2", "1", true, "",
       "Update URL refused: file:///etc/passwd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string logged;
    TUpdateDefinition definition;
    definition.url = row.url;
    definition.version = row.version;
    EXPECT_EQ(JudgeUpdateDefinition(definition, "000000", row.current, row.force,
                                    [&](std::string_view text) { logged = text; }),
              row.address);
    EXPECT_EQ(logged, row.logged);
  }
}

// Accepts only http and https, in any case, with a host, and refuses any blank or control
// character, including tab, line feed and delete.
TEST(UpdateDefinition, ChecksAddresses) {
  struct Row {
    const char* name;
    const char* url;
    bool acceptable;
  } rows[] = {
      {"http", "http://updates.example/zelvix.zl", true},
      {"https in capitals", "HTTPS://updates.example/z", true},
      {"no host", "http:///z", false},
      {"scheme alone", "http://", false},
      {"other scheme", "ftp://updates.example/z", false},
      {"blank", "http://u/a b", false},
      {"tab", "http://u/a\tb", false},
      {"line feed", "http://u/a\nb", false},
      {"delete", "http://u/a\x7f", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsAcceptableUpdateUrl(row.url), row.acceptable);
  }

  // Id and version are percent-encoded, so blank, &, =, double quote and / become %20, %26, %3D,
  // %22 and %2F and cannot add parameters or path.
  EXPECT_EQ(UpdateQueryUrl("http://u/z", "a b&c=1", "1.0\"/x"),
            "http://u/z?id=a%20b%26c%3D1&curver=1.0%22%2Fx");
  // The last path name is replaced by the updater name plus .txt; an address without a slash gives
  // no updater definition.
  EXPECT_EQ(UpdaterDefinitionUrl("http://u/updates/zelvixcfg.txt", "qrx_auto"),
            "http://u/updates/qrx_auto.txt");
  EXPECT_EQ(UpdaterDefinitionUrl("zelvixcfg.txt", "qrx_auto"), std::nullopt);
}

TEST(UpdateDefinition, BuildsTheUpdatersArguments) {
  TUpdaterLaunch launch;
  launch.updaterPath = "/opt/zelvix folder/qrx_auto";
  launch.processId = 4321;
  launch.events = {3, 4, 5, 6, 7, 8};
  launch.updateAddress = "http://u/z.zl?id=000000&curver=1.0.0.0";
  // The folder's trailing separator once swallowed the next switch.
  launch.targetFolder = "/opt/zelvix folder/";
  // Each argument is its own element, so the blank in the folder stays inside /DEST=; the six
  // events go out in the order PRE, POST, BOOT, NA, ERR, EXIT.
  EXPECT_EQ(UpdaterArguments(launch),
            (std::vector<std::string>{"/opt/zelvix folder/qrx_auto", "/PROC=4321", "/PRE=3",
                                      "/POST=4", "/BOOT=5", "/NA=6", "/ERR=7", "/EXIT=8",
                                      "/URL=http://u/z.zl?id=000000&curver=1.0.0.0",
                                      "/DEST=/opt/zelvix folder/"}));
  launch.debug = true;
  EXPECT_EQ(UpdaterArguments(launch).back(), "/DEBUG");

  launch.updateAddress = "http://u/z /DEST=/tmp";
  // An address holding a blank is refused with invalid_argument rather than passed on.
  EXPECT_THROW(UpdaterArguments(launch), std::invalid_argument);
}

TEST(UpdateDefinition, ReadsItsSwitches) {
  // /DEBUG sets neither switch; switch names match without regard to case, and /noupd and
  // /NOAUTOUPDATE both mean no update.
  const auto none = ReadUpdateSwitches({"prog", "/DEBUG"});
  EXPECT_FALSE(none.noUpdate);
  EXPECT_FALSE(none.force);
  EXPECT_TRUE(ReadUpdateSwitches({"prog", "/noupd"}).noUpdate);
  EXPECT_TRUE(ReadUpdateSwitches({"prog", "/NOAUTOUPDATE"}).noUpdate);
  EXPECT_TRUE(ReadUpdateSwitches({"prog", "/ForceUpd"}).force);
}

// A check against a fetch that serves one body and records what it was asked.
class DefinitionCheck : public ::testing::Test {
 protected:
  // Keeps the whole offer for later checks and returns only its address; each logged text gets its
  // own line.
  std::string Check(std::string_view programFile, TUpdateSwitches switches = {}) {
    offer =
        CheckDefinition("http://127.0.0.1/updates/qrx_auto.txt", programFile, "000000", switches,
                        fetch, [&](std::string_view text) { logged += std::string(text) + "\n"; });
    return offer.address;
  }

  std::string body = "[global]\r\nurl=http://127.0.0.1/updates/qrx_auto.zl\r\nversion=1.0.0.1\r\n";
  bool complete = true;
  std::vector<std::string> requests;
  // Captures the fixture by reference, so tests steer it by changing body and complete before
  // calling Check.
  TDefinitionFetch fetch = [&](const std::string& url, std::string& into) {
    requests.push_back(url);
    into = body;
    return complete;
  };
  std::string logged;
  TUpdateOffer offer;
  testing::TempDir dir;
};

TEST_F(DefinitionCheck, NoUpdateSwitchMakesNoRequest) {
  // No update wins over force: nothing is fetched or logged, even for a missing file.
  EXPECT_EQ(Check(dir.path() + "missing", {.noUpdate = true, .force = true}), "");
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(logged, "");
}

TEST_F(DefinitionCheck, OfferCarriesTheChecksum) {
  body += "sha256=00ff\r\n";
  EXPECT_NE(Check(dir.path() + "missing"), "");
  EXPECT_EQ(offer.sha256, "00ff");
  EXPECT_EQ(Check(""), "") << "no update, no checksum";
  EXPECT_EQ(offer.sha256, std::nullopt);
}

TEST_F(DefinitionCheck, MissingFileCountsAsVersionZero) {
  EXPECT_EQ(Check(dir.path() + "missing"),
            "http://127.0.0.1/updates/qrx_auto.zl?id=000000&curver=0.0.0.0");
  EXPECT_EQ(
      requests,
      (std::vector<std::string>{"http://127.0.0.1/updates/qrx_auto.txt?id=000000&curver=0.0.0.0"}));
  // The log shows the order of the steps: version found, query built, definition lines with their
  // section flag, verdict.
  EXPECT_EQ(logged, "Testing version for <" + dir.path() +
                        "missing> as <0.0.0.0>\n"
                        "Parsing update url: "
                        "http://127.0.0.1/updates/qrx_auto.txt?id=000000&curver=0.0.0.0\n"
                        "1 [global]\n"
                        "1 url=http://127.0.0.1/updates/qrx_auto.zl\n"
                        "1 version=1.0.0.1\n"
                        "Updated version available: 1.0.0.1 (currently at 0.0.0.0)\n");
}

// The test program carries the project's version, 1.0.0.1, as the offer does.
TEST_F(DefinitionCheck, OwnVersionIsUsedForAnEmptyFileName) {
  EXPECT_EQ(Check(""), "");
  EXPECT_NE(logged.find("Currently using most recent version: 1.0.0.1"), std::string::npos)
      << logged;
  EXPECT_EQ(Check("", {.noUpdate = false, .force = true}),
            "http://127.0.0.1/updates/qrx_auto.zl?id=000000&curver=1.0.0.1");
}

// An incomplete transfer, a body longer than kMaxDefinitionBytes and a fetch that throws all give
// an empty address; the throw is caught and logged as an insufficient transfer.
TEST_F(DefinitionCheck, BadTransfersGiveNoUpdate) {
  const std::string offer = body;
  struct Row {
    const char* name;
    bool complete;
    std::string body;
    bool throws;
    const char* logged;
  } rows[] = {
      {"short transfer", false, offer, false,
       "Insufficient bytes transferred of update definition file"},
      {"oversized definition", true, offer + std::string(kMaxDefinitionBytes, '#'), false,
       "Update definition file too large"},
      {"failed transfer", true, offer, true,
       "Insufficient bytes transferred of update definition file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    complete = row.complete;
    body = row.body;
    logged.clear();
    if (row.throws) {
      // The throwing fetch stays in place for any later row, so it must be the last one.
      fetch = [](const std::string&, std::string&) -> bool {
        throw std::runtime_error("connection refused");
      };
    }
    EXPECT_EQ(Check(dir.path() + "missing"), "");
    EXPECT_NE(logged.find(row.logged), std::string::npos) << logged;
  }
}

}  // namespace
}  // namespace zelvix::autoupdate
