#include "netdata/xml/OpenNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zelvix::netdata {
namespace {

// Names of one to eight letters from a small alphabet, so that many share
// their start and some are the start of others.
std::vector<std::string> NamePool(size_t count, std::mt19937& random) {
  std::vector<std::string> names;
  std::map<std::string, bool> seen;
  while (names.size() < count) {
    std::string name(1 + random() % 8, 'a');
    for (char& c : name)
      c = char('a' + random() % 3);
    if (!seen.emplace(name, true).second) continue;
    names.push_back(name);
  }
  return names;
}

// Elements of the pool's names opened and closed at random, as a parse does,
// against a plain map of each name's innermost open depth: every answer
// agrees with the map, whatever the hash does, and no end tag's lookup looks
// at more than the reach of the table and the height of the tree beside it,
// however many names share a slot.
TEST(OpenNames, KnowsEachNamesInnermostDepthAndBoundsEveryLookup) {
  const struct {
    const char* name;
    OpenNames::HashFunction hash;
  } rows[] = {
      {"keyed", KeyedNameHash},
      {"every name on one slot", [](std::string_view) { return uint64_t(0); }},
      {"the length alone", [](std::string_view name) { return uint64_t(name.size()); }},
      {"neighbouring slots", [](std::string_view name) { return uint64_t(name[0]); }},
  };
  constexpr int kSteps = 30000;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::mt19937 random(7);
    const std::vector<std::string> pool = NamePool(2000, random);
    OpenNames names(row.hash);
    std::map<std::string_view, int32_t> innermost;
    std::vector<std::pair<std::string_view, int32_t>> open;  // name, the depth it hid
    int beyondBound = 0;
    for (int step = 0; step < kSteps; ++step) {
      const std::string_view name = pool[random() % pool.size()];
      // The end tag's lookup: the open element of its name, if any.
      const uint64_t before = names.Steps();
      const auto it = innermost.find(name);
      ASSERT_EQ(names.Find(name), it == innermost.end() ? OpenNames::kNone : it->second) << name;
      const uint64_t looked = names.Steps() - before;
      const double height = 2 * std::log2(double(innermost.size()) + 1);
      if (double(looked) > double(OpenNames::kReach) + height + 1) ++beyondBound;
      // Opening outweighs closing, so that thousands are open at the end.
      if (open.empty() || random() % 5 < 3) {
        const int32_t depth = int32_t(open.size());
        const int32_t hid = names.Exchange(name, depth);
        ASSERT_EQ(hid, it == innermost.end() ? OpenNames::kNone : it->second);
        open.emplace_back(name, hid);
        innermost[name] = depth;
      } else {
        const auto [closed, hid] = open.back();
        open.pop_back();
        ASSERT_EQ(names.Exchange(closed, hid), innermost[closed]);
        if (hid == OpenNames::kNone)
          innermost.erase(closed);
        else
          innermost[closed] = hid;
      }
    }
    EXPECT_EQ(beyondBound, 0) << "lookups that looked further than the bound";
    EXPECT_GT(innermost.size(), 1000u);
    for (const auto& [name, depth] : innermost)
      EXPECT_EQ(names.Find(name), depth) << name;
    names.Clear();
    EXPECT_EQ(names.Find(pool[0]), OpenNames::kNone);
    EXPECT_EQ(names.Bytes(), 0u);
  }
}

}  // namespace
}  // namespace zelvix::netdata
