#include "applet/stations/StationList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "applet/stations/fFindStation.h"
#include "support/GuiApp.h"
#include "support/TempDir.h"

namespace zelvix::applet {
namespace {

using testing::TempDir;

constexpr std::string_view kStations = R"(<?xml version="1.0"?>
<CHANNELS>
  <CHANNEL ID="WXYZ" NAME="Channel 12" CITY="Boston" STATE="MA" AFFILIATE="NBC"/>
  <GROUP><CHANNEL ID="ABC" NAME="Alpha" CITY="Austin" STATE="TX"/></GROUP>
  <CHANNEL ID="WXAA" NAME="Second" CITY="Tulsa" STATE="OK" AFFILIATE="CBS"/>
  <CHANNEL ID="ABC" NAME="Alpha Two"/>
  <CHANNEL ID="abc" NAME="lower"/>
</CHANNELS>
<CHANNEL ID="OUTSIDE"/>
)";

std::vector<std::string> Ids(const std::vector<TXmlChannel>& stations) {
  std::vector<std::string> ids;
  for (const TXmlChannel& station : stations)
    ids.push_back(station.id + "/" + station.name);
  return ids;
}

TEST(StationList, ReadsChannelsBelowTheFirstElementSortedStably) {
  const std::vector<TXmlChannel> stations = ParseStationList(kStations);
  EXPECT_EQ(Ids(stations), (std::vector<std::string>{"ABC/Alpha", "ABC/Alpha Two", "WXAA/Second",
                                                     "WXYZ/Channel 12", "abc/lower"}));
  EXPECT_EQ(stations[3], (TXmlChannel{"WXYZ", "Channel 12", "Boston", "MA", "NBC"}));
  EXPECT_TRUE(ParseStationList("no markup").empty());
}

TEST(StationList, RefusesWhatIsNoStationListQuickly) {
  TempDir dir;
  const std::string good = dir.Write("CHANNELS.xml", std::string(kStations));
  EXPECT_EQ(LoadStationList(good).size(), 5u);
  EXPECT_TRUE(LoadStationList("").empty());
  EXPECT_TRUE(LoadStationList(dir.path() + "missing.xml").empty());
  EXPECT_TRUE(LoadStationList(dir.path()).empty());
  // A FIFO without a writer would block an ordinary open forever.
  const std::string fifo = dir.path() + "fifo.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_TRUE(LoadStationList(fifo).empty());
  const std::string huge = dir.path() + "huge.xml";
  ASSERT_EQ(::truncate(dir.Write("huge.xml", "<CHANNELS>").c_str(), kMaxStationListSize + 1), 0);
  EXPECT_TRUE(LoadStationList(huge).empty());
}

TEST(StationList, Filter) {
  const std::vector<TXmlChannel> stations = ParseStationList(kStations);
  struct Case {
    const char* search;
    std::vector<size_t> shown;
  };
  const Case cases[] = {
      {"WX, 12", {3}},            // both terms, in different fields
      {"", {0, 1, 2, 3, 4}},      // no terms: all
      {" ,, ", {0, 1, 2, 3, 4}},  // delimiters only
      {"ALPHA", {0, 1}},
      {"ABC", {0, 1, 4}},  // upper-cased fields
      {"abc", {}},         // the edit delivers upper case; the filter compares as given
      {"TX OK", {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.search);
    EXPECT_EQ(FilterStations(stations, row.search), row.shown);
  }
  EXPECT_EQ(SearchTerms(" b, a  b,,c "), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(FindStation, SelectsTheCurrentStationAndFilters) {
  testing::EnsureQtApplication();
  TfrmFindStation dialog;
  dialog.Prepare(ParseStationList(kStations), "wxyz");
  EXPECT_EQ(dialog.SelectedId(), "WXYZ");
  EXPECT_TRUE(dialog.btnSelect->isEnabled());
  dialog.edtSearchTerms->setText(QStringLiteral("WX, 12"));
  EXPECT_EQ(dialog.lv->topLevelItemCount(), 1);
  EXPECT_EQ(dialog.SelectedId(), "WXYZ");
  dialog.edtSearchTerms->setText(QStringLiteral("TULSA"));
  EXPECT_EQ(dialog.SelectedId(), "");
  EXPECT_FALSE(dialog.btnSelect->isEnabled());
}

}  // namespace
}  // namespace zelvix::applet
