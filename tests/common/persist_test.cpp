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

TEST_F(AsStringListTest, ItemTextsStopAtTheHighestItemPresent) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"no count", "ITEM1=(X=1)", {}},
      {"negative count", "COUNT=-1 ITEM1=(X=1)", {}},
      {"unreadable count", "COUNT=two ITEM1=(X=1)", {}},
      {"huge count", "COUNT=2147483647 ITEM1=(X=1) ITEM3=(X=3)", {"X=1", "", "X=3"}},
      {"items beyond the count", "COUNT=2 ITEM1=(X=1) ITEM3=(X=3)", {"X=1"}},
      {"trailing absent items", "COUNT=9 ITEM2=(X=2)", {"", "X=2"}},
      {"names without regard to case, first wins", "COUNT=1 item1=(X=1) ITEM1=(X=9)", {"X=1"}},
      {"numbers as written only", "COUNT=3 ITEM01=(X=1) ITEM+2=(X=2) ITEM3x=(X=3)", {}},
      {"nested items are not the list's", "COUNT=2 ITEM1=(ITEM2=(X=2))", {"ITEM2=(X=2)"}},
      {"quoted item", R"(COUNT=1 ITEM1="a b")", {"a b"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ListItemTexts(row.text), row.expected);
  }
}

TEST_F(AsStringListTest, ItemFailuresReachTheCallerAfterTheItemsBefore) {
  std::vector<std::unique_ptr<TPoint>> read;
  EXPECT_THROW(ParamsToObjectList(read, "COUNT=3 ITEM1=(X=1) ITEM2=(FAIL) ITEM3=(X=3)"),
               std::invalid_argument);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]->X, 1);
}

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

TEST_F(AsStringListTest, HugeCountsReadOnlyTheItemsPresent) {
  std::vector<std::unique_ptr<TPoint>> points;
  ParamsToObjectList(points, "COUNT=2147483647 ITEM1=(X=1)");
  EXPECT_EQ(points.size(), 1u);
  std::vector<std::unique_ptr<TPersistent>> any;
  ParamsToObjectListByClass(any, "COUNT=2147483647 ITEM2=(CLASS=TPoint X=2)");
  EXPECT_EQ(any.size(), 1u);
}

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
