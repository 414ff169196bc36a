// Merging a listing's programs into a channel's programs one by one: each new
// program removes every program it covers and trims the ones it overlaps at
// an edge, and goes in after the programs that start at or before it,
// searched from where the program before it went (from the front when it
// starts earlier than that one). A file in time order thus goes in at the
// end; the rule still holds for every other order. A program cut at its
// start moves to its place by the start it has now, before the programs that
// start there: the list stays in time order, which the row painter relies
// on (left in place, such a program cut by a later one of the same start
// stood before that one, and the row skipped it).
//
// The file chooses the order of its programs, so the cost must not follow
// it: searching the list for overlaps and for the place costs each program
// time that grows with the list, the square of the file for a file in
// reverse order. The programs are kept in two balanced trees instead, one
// in list order that knows the latest start below each node, one by start
// that knows the latest end: a program finds what it overlaps and its place
// in logarithmic time, and each program it removes is paid for by its own
// insertion.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "viewer/channels/ChannelData.h"

namespace zelvix::viewer {

class TProgramMerge {
 public:
  // Takes the programs that are there (in their order) from programs, which
  // gets them back, with what was merged, at Finish or at the end of the
  // merge. Times must be finite, as every parsed time is.
  explicit TProgramMerge(std::vector<std::unique_ptr<TProgramData>>& programs);
  // Finishes when that was not done: a load that fails half-way keeps what
  // it merged so far.
  ~TProgramMerge();
  TProgramMerge(const TProgramMerge&) = delete;
  TProgramMerge& operator=(const TProgramMerge&) = delete;

  void Insert(std::unique_ptr<TProgramData> program);
  // Hands the programs back in list order.
  void Finish();

  // Tree nodes visited so far: what the merge cost, counted, for the tests.
  uint64_t Visits() const { return visits_; }

 private:
  static constexpr int32_t kNone = -1;
  struct TLinks {
    int32_t left = kNone;
    int32_t right = kNone;
    int32_t parent = kNone;
  };
  struct TNode {
    std::unique_ptr<TProgramData> program;
    uint32_t priority = 0;
    TLinks order;               // the tree in list order
    TLinks start;               // the tree by start, then by node number
    int32_t size = 1;           // nodes below, in list order, itself included
    TDateTime latestStart = 0;  // below, in list order
    TDateTime latestEnd = 0;    // below, by start
  };
  class TTree;

  TDateTime Start(int32_t node) const { return nodes_[size_t(node)].program->start; }
  int32_t NewNode(std::unique_ptr<TProgramData> program);
  // Nodes by start whose program overlaps [from, to).
  void CollectOverlaps(int32_t node, TDateTime from, TDateTime to, std::vector<int32_t>& found);
  // The first place at or after first in list order whose program starts
  // after start (orAt: at or after it); kNone when there is none.
  int32_t FirstStartingAfter(int32_t node, int32_t first, TDateTime start, bool orAt,
                             int32_t offset);
  // The node's program, cut at its start, to its place by its new start.
  void MoveToItsStart(int32_t node);
  void Remove(int32_t node);

  std::vector<std::unique_ptr<TProgramData>>& programs_;
  std::vector<TNode> nodes_;
  std::unique_ptr<TTree> order_;
  std::unique_ptr<TTree> byStart_;
  // Where the next program's search for its place begins, and the start of
  // the program merged last.
  int32_t position_ = 0;
  TDateTime lastStart_ = 0;
  std::vector<int32_t> overlaps_;
  std::vector<std::pair<int32_t, int32_t>> ranked_;  // rank, node
  // Random priorities keep the trees balanced whatever order the file has:
  // a fixed sequence would let a file be written to unbalance them.
  std::minstd_rand random_;
  uint64_t visits_ = 0;
  bool finished_ = false;
};

}  // namespace zelvix::viewer
