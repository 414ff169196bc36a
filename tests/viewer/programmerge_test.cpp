#include "viewer/listings/ProgramMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/time/DateTime.h"
#include "support/Elapsed.h"

namespace zelvix::viewer {
namespace {

using TPrograms = std::vector<std::unique_ptr<TProgramData>>;

TDateTime Today() {
  return std::trunc(platform::Now());
}

std::unique_ptr<TProgramData> Program(const std::string& name, TDateTime start, TDateTime end) {
  auto program = std::make_unique<TProgramData>();
  program->name = name;
  program->start = start;
  program->end = end;
  return program;
}

// "name start-end" for every program, in list order.
std::vector<std::string> Shown(const TPrograms& programs) {
  std::vector<std::string> shown;
  for (const auto& program : programs)
    shown.push_back(program->name + " " + std::to_string(program->start) + "-" +
                    std::to_string(program->end));
  return shown;
}

// The merge rule as it reads, one program at a time over the whole list: the
// reference the merge must give the same list as, whatever the input. A
// program cut at its start moves to before the first program that starts
// at or after its new start.
struct ReferenceMerge {
  TPrograms& programs;
  size_t position = 0;
  TDateTime lastStart = 0;

  void Insert(std::unique_ptr<TProgramData> added) {
    for (size_t i = 0; i < programs.size();) {
      TProgramData& existing = *programs[i];
      if (existing.end <= added->start || existing.start >= added->end) {
        ++i;
      } else if (existing.start < added->start) {
        existing.end = added->start;
        ++i;
      } else if (existing.end > added->end) {
        existing.start = added->end;
        std::unique_ptr<TProgramData> moved = std::move(programs[i]);
        programs.erase(programs.begin() + std::ptrdiff_t(i));
        if (i < position) --position;
        size_t place = 0;
        while (place < programs.size() && programs[place]->start < moved->start)
          ++place;
        programs.insert(programs.begin() + std::ptrdiff_t(place), std::move(moved));
        if (place < position) ++position;
        // The programs not looked at yet follow, as before.
        if (place < i) ++i;
      } else {
        programs.erase(programs.begin() + std::ptrdiff_t(i));
        if (i < position) --position;
      }
    }
    if (added->start < lastStart) position = 0;
    position = std::min(position, programs.size());
    while (position < programs.size() && programs[position]->start <= added->start)
      ++position;
    lastStart = added->start;
    programs.insert(programs.begin() + std::ptrdiff_t(position), std::move(added));
    ++position;
  }
};

TEST(TProgramMerge, ANewProgramTrimsOrRemovesWhatItOverlaps) {
  struct Show {
    const char* name;
    double from, to;  // hours of today
  };
  struct Case {
    const char* name;
    std::vector<Show> existing;
    Show added;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"old one starts before: keeps its beginning",
       {{"O", 19.5, 20.5}},
       {"N", 20, 21},
       {"O 19:30-20:00", "N 20:00-21:00"}},
      {"old one inside: removed", {{"O", 20.25, 20.75}}, {"N", 20, 21}, {"N 20:00-21:00"}},
      {"old one ends after: keeps its end",
       {{"O", 20.5, 22}},
       {"N", 20, 21},
       {"N 20:00-21:00", "O 21:00-22:00"}},
      {"same start, ending at or after the old one: removes it",
       {{"O", 20, 21}},
       {"N", 20, 21},
       {"N 20:00-21:00"}},
      {"same start, ending before the old one: the old one starts where it ends",
       {{"O", 20, 21}},
       {"N", 20, 20.5},
       {"N 20:00-20:30", "O 20:30-21:00"}},
      {"no overlap: sorted in",
       {{"O", 18, 19}, {"P", 21, 22}},
       {"N", 19, 20},
       {"O 18:00-19:00", "N 19:00-20:00", "P 21:00-22:00"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TPrograms programs;
    for (const Show& show : row.existing)
      programs.push_back(Program(show.name, Today() + show.from / 24, Today() + show.to / 24));
    {
      TProgramMerge merge(programs);
      merge.Insert(
          Program(row.added.name, Today() + row.added.from / 24, Today() + row.added.to / 24));
    }
    std::vector<std::string> shown;
    for (const auto& program : programs)
      shown.push_back(program->name + " " + platform::FormatDateTime("hh:nn", program->start) +
                      "-" + platform::FormatDateTime("hh:nn", program->end));
    EXPECT_EQ(shown, row.expected);
  }
}

// Any programs in any order, onto any list (even one of overlapping programs
// that no merge would leave): the same list, in the same order, as the rule
// applied one program at a time over the whole list. Times on a coarse grid,
// so that equal starts and ends, empty programs and programs that end before
// they start (a time of day past midnight) come up often.
TEST(TProgramMerge, GivesTheListOfTheRuleForEveryInput) {
  std::mt19937 random(47);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TPrograms mine, theirs;
    int name = 0;
    auto program = [&] {
      const double start = pick(0, 14);
      const double end = start + pick(-3, 6);
      return Program("p" + std::to_string(name++), start, end);
    };
    // What the list holds before: nothing, a merged file, or any list.
    const int before = pick(0, 2);
    if (before == 1) {
      ReferenceMerge first{theirs};
      for (int i = pick(0, 20); i > 0; --i)
        first.Insert(program());
    } else if (before == 2) {
      for (int i = pick(0, 12); i > 0; --i)
        theirs.push_back(program());
    }
    for (const auto& kept : theirs)
      mine.push_back(Program(kept->name, kept->start, kept->end));

    ReferenceMerge reference{theirs};
    TProgramMerge merge(mine);
    for (int i = pick(1, 40); i > 0; --i) {
      std::unique_ptr<TProgramData> added = program();
      merge.Insert(Program(added->name, added->start, added->end));
      reference.Insert(std::move(added));
    }
    merge.Finish();
    ASSERT_EQ(Shown(mine), Shown(theirs));
    // From a list in time order, as a merge leaves it, the list stays so:
    // the row painter lays the programs out in list order.
    if (before != 2) {
      for (size_t i = 1; i < mine.size(); ++i)
        ASSERT_LE(mine[i - 1]->start, mine[i]->start) << "program " << i;
    }
  }
}

// A listing of many short programs, in the orders a file may choose: time
// order, reverse, shuffled, each program overlapping the one before, each
// cutting the start of the one before, the whole listing twice. Each costs
// tree steps of the order of the programs times their logarithm, reverse
// order no more than twice what time order costs; one search of the whole
// list per program would cost the square of the programs, thousands of
// times that.
TEST(TProgramMerge, EveryOrderCostsAboutWhatTimeOrderCosts) {
  constexpr int kPrograms = 50'000;
  constexpr double kMinute = 1.0 / 1440;
  using TTimes = std::vector<std::pair<double, double>>;  // minutes
  TTimes inOrder;
  for (int i = 0; i < kPrograms; ++i)
    inOrder.emplace_back(i, i + 1);
  TTimes shuffled = inOrder;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  TTimes overlapping;
  for (int i = 0; i < kPrograms; ++i)
    overlapping.emplace_back(i, i + 3);
  TTimes cutAtStart;
  for (int i = 0; i < kPrograms; ++i)
    cutAtStart.emplace_back(0, kPrograms - i);
  TTimes twice(inOrder.begin(), inOrder.begin() + kPrograms / 2);
  twice.insert(twice.end(), inOrder.begin(), inOrder.begin() + kPrograms / 2);

  auto visits = [&](const TTimes& times) {
    TPrograms programs;
    TProgramMerge merge(programs);
    for (const auto& [from, to] : times)
      merge.Insert(Program("", Today() + from * kMinute, Today() + to * kMinute));
    const uint64_t count = merge.Visits();
    merge.Finish();
    for (size_t i = 1; i < programs.size(); ++i)
      EXPECT_LE(programs[i - 1]->end, programs[i]->start) << "program " << i;
    return count;
  };
  const uint64_t timeOrder = visits(inOrder);
  EXPECT_LE(visits(TTimes(inOrder.rbegin(), inOrder.rend())), 2 * timeOrder) << "reverse order";

  const double logarithmic = 16 * kPrograms * std::log2(kPrograms);
  struct Order {
    const char* name;
    const TTimes& times;
  } orders[] = {{"time order", inOrder},
                {"shuffled", shuffled},
                {"each overlapping the one before", overlapping},
                {"each of the start of the one before, ending first", cutAtStart},
                {"the listing twice", twice}};
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    EXPECT_LE(double(visits(order.times)), logarithmic);
  }
}

// A listing of many short programs in time order (a 16 MiB file holds some
// 200,000) takes its programs in a time that grows with their number, and
// one that overlaps the last ones still trims and removes them.
TEST(TProgramMerge, AListingInTimeOrderGoesInAtTheEnd) {
  constexpr int kPrograms = 100'000;
  constexpr double kMinute = 1.0 / 1440;
  TPrograms programs;
  TProgramMerge merge(programs);
  const int64_t before = testing::ProcessCpuMs();
  for (int i = 0; i < kPrograms; ++i)
    merge.Insert(Program("", Today() + i * kMinute, Today() + (i + 1) * kMinute));
  EXPECT_LT(testing::ProcessCpuMs() - before, testing::ScaledMs(1000));
  merge.Insert(
      Program("", Today() + (kPrograms - 2.5) * kMinute, Today() + (kPrograms + 1) * kMinute));
  merge.Finish();
  ASSERT_EQ(programs.size(), size_t(kPrograms - 1));
  EXPECT_DOUBLE_EQ(programs[size_t(kPrograms) - 3]->end, Today() + (kPrograms - 2.5) * kMinute);
  EXPECT_DOUBLE_EQ(programs.back()->start, Today() + (kPrograms - 2.5) * kMinute);
}

}  // namespace
}  // namespace zelvix::viewer
