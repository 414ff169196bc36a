// The names of the elements a parse has open, for its end tags: for each
// name, how deep its innermost open element stands, so that an end tag
// learns at once whether an open element has its name, however many are
// open.
//
// The names come from the text, so whoever writes the text chooses them. A
// hash table alone gives him the cost: names he finds, with the table's own
// formula, to land on one slot make every lookup walk all of them. So the
// hash is keyed with a secret drawn once per process, which no one outside
// can compute with, and no lookup looks at more than kReach slots whatever
// the hash gives: a name that finds no place within them is kept in an
// ordered tree beside the table. A lookup therefore costs at most kReach
// slots and a tree's height of comparisons, whichever names the text holds.
//
// Names are views into the parsed text, which outlives the table. A name
// none of whose elements is open any more keeps its slot until the table is
// made anew, and leaves the tree at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace zelvix::netdata {

// The hash of name under this process's secret key (SipHash-1-3).
uint64_t KeyedNameHash(std::string_view name);

class OpenNames {
 public:
  static constexpr int32_t kNone = -1;
  // Slots a lookup looks at, at most, before it turns to the tree.
  static constexpr size_t kReach = 16;
  using HashFunction = uint64_t (*)(std::string_view name);

  explicit OpenNames(HashFunction hash = KeyedNameHash);
  // The tree counts its comparisons into this object.
  OpenNames(const OpenNames&) = delete;
  OpenNames& operator=(const OpenNames&) = delete;

  // The depth of name's innermost open element, kNone when there is none.
  int32_t Find(std::string_view name) const;
  // Gives name's innermost open element the depth (kNone: no element of
  // that name is open any more); the depth it had.
  int32_t Exchange(std::string_view name, int32_t depth);
  // Gives back every name and all memory; the steps stay counted.
  void Clear();

  // The memory held (with what the allocator may still keep of the tables
  // given back), and what the next new name may take on top of it at once
  // (the table's new room, while the old is still held).
  size_t Bytes() const;
  size_t GrowthBytes() const;
  // Slots and tree nodes looked at so far: the work of every lookup.
  uint64_t Steps() const { return steps_; }

 private:
  struct Slot {
    const char* data = nullptr;
    uint32_t size = 0;
    int32_t depth = kNone;
  };
  // Compares names and counts the comparison.
  struct CountingLess {
    uint64_t* steps;
    bool operator()(std::string_view a, std::string_view b) const {
      ++*steps;
      return a < b;
    }
  };
  using Tree = std::map<std::string_view, int32_t, CountingLess>;
  static constexpr size_t kNowhere = SIZE_MAX;

  // name's slot, or kNowhere; free (when given) gets the empty slot within
  // reach where name would go, or kNowhere when every slot in reach is
  // taken and name, if anywhere, is in the tree.
  size_t Locate(std::string_view name, size_t* free) const;
  // Whether name is in the slot at (which may lie beyond the table).
  bool IsAt(size_t at, std::string_view name) const;
  // Room for the open names: every name whose element is no longer open goes.
  void Grow();
  size_t SlotsFor(size_t names) const;
  // Whether one more name needs a larger table.
  bool Full() const;
  // Puts name into the empty slot at.
  void Fill(size_t at, std::string_view name, int32_t depth);

  HashFunction hash_;
  mutable uint64_t steps_ = 0;
  std::vector<Slot> slots_;
  size_t used_ = 0;       // slots taken, also by names no longer open
  size_t openSlots_ = 0;  // slots of names still open
  int32_t emptyDepth_ = kNone;
  // Where the last name found stands: an end tag's element is closed right
  // after its name was looked up, so the closing finds its slot here.
  mutable size_t lastFound_ = kNowhere;
  Tree overflow_;  // names with an open element only
};

}  // namespace zelvix::netdata
