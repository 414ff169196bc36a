/*
 * Tests the writing and reading of object lists as COUNT=n followed by ITEMi=(text) tokens, where
 * i is the 1-based position. Lists are read back by position, by the class named in each item, or
 * as the list of item texts present. Three local classes are used: one that can refuse a text, a
 * TPersistent that offers IAsString, and a registered class with no text form. The fixture
 * registers all three once per suite, since reading by class name needs them registered.
 */
#include "common/persist/AsStringObject.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/params/Params.h"

namespace zelvix::common {
namespace {

// A small persistent object; its text "X=.. Y=.." fails to load for
// "FAIL", as a real object may refuse a text.
class TPoint : public TAsStringObject {
 public:
  TPoint() = default;
  TPoint(int x, std::string y) : X(x), Y(std::move(y)) {}
  std::string ClassName() const override { return "TPoint"; }
  std::unique_ptr<TAsStringObject> Create() const override { return std::make_unique<TPoint>(); }
  std::string GetAsString() const override {
    return "CLASS=TPoint X=" + std::to_string(X) + " Y=" + QuoteParam(Y);
  }
  // A refused text throws before any field changes. An empty text gives X=-1 and Y="", which the
  // tests use to recognise entries read from nothing.
  void SetAsString(std::string_view Text) override {
    if (HasParam(Text, "FAIL")) throw std::invalid_argument("refused");
    X = GetParamInt(Text, "X", -1);
    Y = GetParam(Text, "Y");
  }
  int X = 0;
  std::string Y;
};

// An object that is no TAsStringObject but offers the text form.
class TTag : public TPersistent, public IAsString {
 public:
  std::string ClassName() const override { return "TTag"; }
  // The CLASS token is what lets reading by class make a TTag.
  std::string GetAsString() const override { return "CLASS=TTag TAG=" + QuoteParam(Tag); }
  void SetAsString(std::string_view Text) override { Tag = GetParam(Text, "TAG"); }
  std::string Tag;
};

// Registered but without a text form.
class TMute : public TPersistent {
 public:
  std::string ClassName() const override { return "TMute"; }
};

class AsStringListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterPersistentClass<TPoint>();
    RegisterPersistentClass<TTag>();
    RegisterPersistentClass<TMute>();
  }
};

// Null entries and the TMute entry are left out, but COUNT still counts them and each item keeps
// its position: ITEM1, ITEM3, ITEM5. A null list gives COUNT=0.
TEST_F(AsStringListTest, WritesEveryEntryWithATextAtItsPosition) {
  std::vector<std::unique_ptr<TPersistent>> list;
  list.push_back(std::make_unique<TPoint>(1, "a b"));
  list.push_back(nullptr);
  auto tag = std::make_unique<TTag>();
  tag->Tag = "t";
  list.push_back(std::move(tag));
  list.push_back(std::make_unique<TMute>());
  list.push_back(std::make_unique<TPoint>(5, ""));
  EXPECT_EQ(ObjectListToParams(&list),
            R"(COUNT=5 ITEM1=(CLASS=TPoint X=1 Y="a b") ITEM3=(CLASS=TTag TAG=t) )"
            R"(ITEM5=(CLASS=TPoint X=5 Y=""))");
  EXPECT_EQ(ObjectListToParams<TPoint>(nullptr), "COUNT=0");
}

// The missing ITEM2 is read back as an object set from empty text, so the list gets back its COUNT
// of entries.
TEST_F(AsStringListTest, ReadsAnEmptyEntryBackAsAnObjectFromAnEmptyText) {
  std::vector<std::unique_ptr<TPoint>> list;
  list.push_back(std::make_unique<TPoint>(1, "a"));
  list.push_back(nullptr);
  list.push_back(std::make_unique<TPoint>(3, "c"));
  const std::string text = ObjectListToParams(&list);
  EXPECT_EQ(text, "COUNT=3 ITEM1=(CLASS=TPoint X=1 Y=a) ITEM3=(CLASS=TPoint X=3 Y=c)");

  std::vector<std::unique_ptr<TPoint>> read;
  ParamsToObjectList(read, text);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0]->X, 1);
  EXPECT_EQ(read[0]->Y, "a");
  EXPECT_EQ(read[1]->X, -1);  // set from an empty text
  EXPECT_EQ(read[1]->Y, "");
  EXPECT_EQ(read[2]->X, 3);
}

// A COUNT that is absent, negative or not a number gives a count of 0 and no items. Items are kept
// only for plain decimal numbers from 1 to the count, the first token of a name wins, and they
// come out in number order: in "gaps", ITEM1 comes before ITEM3.
TEST_F(AsStringListTest, ItemTextsAreTheItemsPresentUpToTheCount) {
  struct Row {
    const char* name;
    std::string text;
    int32_t count;
    std::vector<TListItem> expected;
  };
  const Row rows[] = {
      {"no count", "ITEM1=(X=1)", 0, {}},
      {"negative count", "COUNT=-1 ITEM1=(X=1)", 0, {}},
      {"unreadable count", "COUNT=two ITEM1=(X=1)", 0, {}},
      {"gaps", "COUNT=9 ITEM3=(X=3) ITEM1=(X=1)", 9, {{1, "X=1"}, {3, "X=3"}}},
      {"items beyond the count", "COUNT=2 ITEM1=(X=1) ITEM3=(X=3)", 2, {{1, "X=1"}}},
      {"highest number",
       "COUNT=2147483647 ITEM2147483647=(X=9) ITEM1=(X=1)",
       2147483647,
       {{1, "X=1"}, {2147483647, "X=9"}}},
      {"numbers beyond 32 bits", "COUNT=2147483647 ITEM2147483648=(X=9)", 2147483647, {}},
      {"names without regard to case, first wins",
       "COUNT=1 item1=(X=1) ITEM1=(X=9)",
       1,
       {{1, "X=1"}}},
      {"numbers as written only", "COUNT=3 ITEM01=(X=1) ITEM+2=(X=2) ITEM3x=(X=3)", 3, {}},
      {"nested items are not the list's", "COUNT=2 ITEM1=(ITEM2=(X=2))", 2, {{1, "ITEM2=(X=2)"}}},
      {"quoted item", R"(COUNT=1 ITEM1="a b")", 1, {{1, "a b"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TListItems items = ListItemTexts(row.text);
    EXPECT_EQ(items.Count, row.count);
    EXPECT_EQ(items.Present, row.expected);
  }
}

// Items already read stay in the list, the item's exception reaches the caller, and ITEM3 is never
// read.
TEST_F(AsStringListTest, ItemFailuresReachTheCallerAfterTheItemsBefore) {
  std::vector<std::unique_ptr<TPoint>> read;
  EXPECT_THROW(ParamsToObjectList(read, "COUNT=3 ITEM1=(X=1) ITEM2=(FAIL) ITEM3=(X=3)"),
               std::invalid_argument);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]->X, 1);
}

// Reading by class skips unknown classes, items without a CLASS, items whose text is refused, and
// classes with no text form. Class names match without regard to case. A TPoint list takes items
// 1, 4 and 8 and passes over the TTag.
TEST_F(AsStringListTest, ReadsEachItemAsTheClassItNamesAndSkipsBadOnes) {
  const std::string text =
      "COUNT=8 ITEM1=(CLASS=TPoint X=1) ITEM2=(CLASS=TNoSuchClass X=2) ITEM3=(X=3) "
      "ITEM4=(CLASS=tpoint X=4) ITEM5=(CLASS=TPoint FAIL) ITEM6=(CLASS=TTag TAG=six) "
      "ITEM7=(CLASS=TMute) ITEM8=(CLASS=TPoint X=8)";
  std::vector<std::unique_ptr<TPersistent>> all;
  ParamsToObjectListByClass(all, text);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(dynamic_cast<TPoint&>(*all[0]).X, 1);
  EXPECT_EQ(dynamic_cast<TPoint&>(*all[1]).X, 4);
  EXPECT_EQ(dynamic_cast<TTag&>(*all[2]).Tag, "six");
  EXPECT_EQ(dynamic_cast<TPoint&>(*all[3]).X, 8);

  // A typed list takes only the items of its type.
  std::vector<std::unique_ptr<TPoint>> points;
  ParamsToObjectListByClass(points, text);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[2]->X, 8);
}

// Absent items are read as objects from an empty text while COUNT is a
// number of items a settings text can hold; beyond that only the items
// present are read, so a huge COUNT or item number costs nothing.
TEST_F(AsStringListTest, CountObjectsUpToTenThousandElseTheItemsPresent) {
  struct Row {
    const char* name;
    std::string text;
    size_t objects;  // ParamsToObjectList
    size_t byClass;  // ParamsToObjectListByClass
  };
  const Row rows[] = {
      {"count of 3, one item", "COUNT=3 ITEM2=(CLASS=TPoint X=2)", 3, 1},
      {"count at the limit", "COUNT=10000 ITEM1=(CLASS=TPoint X=1)", 10000, 1},
      {"count above the limit", "COUNT=10001 ITEM1=(CLASS=TPoint X=1) ITEM9=(CLASS=TPoint X=9)", 2,
       2},
      {"highest item number",
       "COUNT=2147483647 ITEM1=(CLASS=TPoint X=1) ITEM2147483647=(CLASS=TPoint X=7)", 2, 2},
      {"twenty million", "COUNT=20000000 ITEM1=(CLASS=TPoint X=1) ITEM20000000=(CLASS=TPoint X=2)",
       2, 2},
      {"count and an item far beyond the limit", "COUNT=2147483647 ITEM20000000=(CLASS=TPoint X=2)",
       1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::unique_ptr<TPoint>> points;
    ParamsToObjectList(points, row.text);
    EXPECT_EQ(points.size(), row.objects);
    std::vector<std::unique_ptr<TPersistent>> any;
    EXPECT_NO_THROW(ParamsToObjectListByClass(any, row.text));
    EXPECT_EQ(any.size(), row.byClass);
  }
  std::vector<std::unique_ptr<TPoint>> points;
  // ITEM2 lands at index 1, and each missing number becomes an object read from empty text, up to
  // the full 10000.
  ParamsToObjectList(points, "COUNT=10000 ITEM2=(X=2) ITEM10000=(X=10000)");
  ASSERT_EQ(points.size(), 10000u);
  EXPECT_EQ(points[0]->X, -1);  // set from an empty text
  EXPECT_EQ(points[1]->X, 2);
  EXPECT_EQ(points[9999]->X, 10000);
  points.clear();
  ParamsToObjectList(points, "COUNT=2147483647 ITEM2147483647=(X=7) ITEM3=(X=3)");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0]->X, 3);  // in the order of their numbers
  EXPECT_EQ(points[1]->X, 7);
}

// Changing the copy's X leaves the original at 7, so the clone shares no state with it.
TEST_F(AsStringListTest, CloneGivesAnEqualIndependentObjectOfTheSameClass) {
  TPoint original(7, "seven (7)");
  std::unique_ptr<TAsStringObject> copy = original.Clone();
  auto* point = dynamic_cast<TPoint*>(copy.get());
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->X, 7);
  EXPECT_EQ(point->Y, "seven (7)");
  point->X = 8;
  EXPECT_EQ(original.X, 7);
}

}  // namespace
}  // namespace zelvix::common
