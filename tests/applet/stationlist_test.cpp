#include "applet/stations/StationList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "applet/controls/FormText.h"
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

// The rows stand as the list itself sorts the stations by Station ID, ties
// in the order of the station list, whatever the filter leaves.
TEST(FindStation, RowsStandAsTheListSortsThem) {
  testing::EnsureQtApplication();
  const std::string xml =
      "<CHANNELS><CHANNEL ID=\"b2\" NAME=\"1\"/><CHANNEL ID=\"B1\" NAME=\"2\"/>"
      "<CHANNEL ID=\"a\" NAME=\"3 x\"/><CHANNEL ID=\"A\" NAME=\"4\"/>"
      "<CHANNEL ID=\"b2\" NAME=\"5 x\"/><CHANNEL ID=\"B2\" NAME=\"6 x\"/>"
      "<CHANNEL ID=\"10\" NAME=\"7\"/><CHANNEL ID=\"9\" NAME=\"8\"/>"
      "<CHANNEL ID=\"\xC9\" NAME=\"9 x\"/><CHANNEL ID=\"E\" NAME=\"10\"/></CHANNELS>";
  const std::vector<TXmlChannel> stations = ParseStationList(xml);
  TfrmFindStation dialog;
  dialog.Prepare(stations, "");
  for (const char* filter : {"", "X"}) {
    SCOPED_TRACE(filter);
    dialog.edtSearchTerms->setText(QString::fromLatin1(filter));
    QStringList shown;
    for (int i = 0; i < dialog.lv->topLevelItemCount(); ++i)
      shown << dialog.lv->topLevelItem(i)->text(0) + "/" + dialog.lv->topLevelItem(i)->text(1);
    QTreeWidget sorted;
    for (const size_t index : FilterStations(stations, filter))
      new QTreeWidgetItem(&sorted, {ToQ(stations[index].id), ToQ(stations[index].name)});
    sorted.sortItems(0, Qt::AscendingOrder);
    QStringList expected;
    for (int i = 0; i < sorted.topLevelItemCount(); ++i)
      expected << sorted.topLevelItem(i)->text(0) + "/" + sorted.topLevelItem(i)->text(1);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(shown.size(), *filter ? 4 : 10);
  }
}

}  // namespace
}  // namespace zelvix::applet
