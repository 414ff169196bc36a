#include "viewer/listings/ProgramMerge.h"

#include <algorithm>

namespace zelvix::viewer {

// A treap over the merge's nodes through one set of their links: the order
// tree keeps its nodes' sizes and latest starts, the start tree their latest
// ends. Priorities are shared: each tree on its own is a random treap.
class TProgramMerge::TTree {
 public:
  TTree(TProgramMerge& merge, TLinks TNode::*links, bool inOrder)
      : merge_(merge), links_(links), inOrder_(inOrder) {}

  int32_t root = kNone;

  TLinks& Links(int32_t node) { return merge_.nodes_[size_t(node)].*links_; }
  int32_t Size(int32_t node) const { return node == kNone ? 0 : merge_.nodes_[size_t(node)].size; }

  // The node's own values from its children's.
  void Pull(int32_t node) {
    TNode& n = merge_.nodes_[size_t(node)];
    const TLinks& links = n.*links_;
    if (inOrder_) {
      n.size = 1 + Size(links.left) + Size(links.right);
      n.latestStart = n.program->start;
      for (const int32_t child : {links.left, links.right})
        if (child != kNone)
          n.latestStart = std::max(n.latestStart, merge_.nodes_[size_t(child)].latestStart);
    } else {
      n.latestEnd = n.program->end;
      for (const int32_t child : {links.left, links.right})
        if (child != kNone)
          n.latestEnd = std::max(n.latestEnd, merge_.nodes_[size_t(child)].latestEnd);
    }
  }
  void PullUp(int32_t node) {
    for (; node != kNone; node = Links(node).parent) {
      ++merge_.visits_;
      Pull(node);
    }
  }

  // Puts node, alone, below parent (the root when there is none).
  void Attach(int32_t parent, bool right, int32_t node) {
    Links(node) = TLinks{};
    if (parent == kNone) {
      root = node;
    } else {
      (right ? Links(parent).right : Links(parent).left) = node;
      Links(node).parent = parent;
    }
    Pull(node);
    PullUp(parent);
    while (Links(node).parent != kNone && Priority(node) > Priority(Links(node).parent))
      RotateUp(node);
  }

  // Inserts node so that it becomes the rank-th in list order.
  void InsertAt(int32_t rank, int32_t node) {
    int32_t parent = kNone;
    bool right = false;
    for (int32_t at = root; at != kNone;) {
      ++merge_.visits_;
      parent = at;
      const int32_t leftSize = Size(Links(at).left);
      right = rank > leftSize;
      if (right) rank -= leftSize + 1;
      at = right ? Links(at).right : Links(at).left;
    }
    Attach(parent, right, node);
  }

  // Inserts node by its start, then by its number.
  void InsertByStart(int32_t node) {
    const TDateTime start = merge_.Start(node);
    int32_t parent = kNone;
    bool right = false;
    for (int32_t at = root; at != kNone;) {
      ++merge_.visits_;
      parent = at;
      const TDateTime atStart = merge_.Start(at);
      right = start > atStart || (start == atStart && node > at);
      at = right ? Links(at).right : Links(at).left;
    }
    Attach(parent, right, node);
  }

  // The place of node in list order.
  int32_t Rank(int32_t node) {
    int32_t rank = Size(Links(node).left);
    for (int32_t parent = Links(node).parent; parent != kNone;
         node = parent, parent = Links(node).parent) {
      ++merge_.visits_;
      if (Links(parent).right == node) rank += Size(Links(parent).left) + 1;
    }
    return rank;
  }

  void Erase(int32_t node) {
    // Down to where it has one child at most, keeping the heap order.
    while (Links(node).left != kNone && Links(node).right != kNone) {
      ++merge_.visits_;
      const int32_t left = Links(node).left;
      const int32_t right = Links(node).right;
      RotateUp(Priority(left) > Priority(right) ? left : right);
    }
    const int32_t child = Links(node).left != kNone ? Links(node).left : Links(node).right;
    const int32_t parent = Links(node).parent;
    Replace(parent, node, child);
    Links(node) = TLinks{};
    PullUp(parent);
  }

 private:
  uint32_t Priority(int32_t node) const { return merge_.nodes_[size_t(node)].priority; }

  // child takes node's place below parent.
  void Replace(int32_t parent, int32_t node, int32_t child) {
    if (child != kNone) Links(child).parent = parent;
    if (parent == kNone) {
      root = child;
    } else if (Links(parent).left == node) {
      Links(parent).left = child;
    } else {
      Links(parent).right = child;
    }
  }

  // node takes its parent's place, the parent becoming its child.
  void RotateUp(int32_t node) {
    const int32_t parent = Links(node).parent;
    const int32_t grand = Links(parent).parent;
    if (Links(parent).left == node) {
      const int32_t moved = Links(node).right;
      Links(parent).left = moved;
      if (moved != kNone) Links(moved).parent = parent;
      Links(node).right = parent;
    } else {
      const int32_t moved = Links(node).left;
      Links(parent).right = moved;
      if (moved != kNone) Links(moved).parent = parent;
      Links(node).left = parent;
    }
    Links(parent).parent = node;
    Replace(grand, parent, node);
    Pull(parent);
    Pull(node);
  }

  TProgramMerge& merge_;
  TLinks TNode::*links_;
  bool inOrder_;
};

TProgramMerge::TProgramMerge(std::vector<std::unique_ptr<TProgramData>>& programs)
    : programs_(programs),
      order_(std::make_unique<TTree>(*this, &TNode::order, true)),
      byStart_(std::make_unique<TTree>(*this, &TNode::start, false)),
      random_(std::random_device{}()) {
  nodes_.reserve(programs.size());
  for (std::unique_ptr<TProgramData>& program : programs) {
    const int32_t node = NewNode(std::move(program));
    order_->InsertAt(order_->Size(order_->root), node);
    byStart_->InsertByStart(node);
  }
  programs.clear();
}

TProgramMerge::~TProgramMerge() {
  try {
    Finish();
  } catch (...) {
    // Out of memory while handing the programs back: those not handed back
    // go, the channel keeps the rest.
  }
}

int32_t TProgramMerge::NewNode(std::unique_ptr<TProgramData> program) {
  TNode node;
  node.program = std::move(program);
  node.priority = uint32_t(random_());
  nodes_.push_back(std::move(node));
  return int32_t(nodes_.size() - 1);
}

void TProgramMerge::Insert(std::unique_ptr<TProgramData> program) {
  const TDateTime from = program->start;
  const TDateTime to = program->end;
  overlaps_.clear();
  CollectOverlaps(byStart_->root, from, to, overlaps_);
  // In list order: where two programs cut at their start to the same time
  // go depends on which goes first.
  if (overlaps_.size() > 1) {
    ranked_.clear();
    for (const int32_t node : overlaps_)
      ranked_.emplace_back(order_->Rank(node), node);
    std::sort(ranked_.begin(), ranked_.end());
    for (size_t i = 0; i < ranked_.size(); ++i)
      overlaps_[i] = ranked_[i].second;
  }
  for (const int32_t node : overlaps_) {
    TProgramData& existing = *nodes_[size_t(node)].program;
    if (existing.start < from) {
      existing.end = from;  // keeps its beginning
      byStart_->PullUp(node);
    } else if (existing.end > to) {
      byStart_->Erase(node);
      existing.start = to;  // keeps its end
      byStart_->InsertByStart(node);
      MoveToItsStart(node);
    } else {
      Remove(node);
    }
  }
  const int32_t count = order_->Size(order_->root);
  if (from < lastStart_) position_ = 0;
  position_ = std::min(position_, count);
  int32_t place = FirstStartingAfter(order_->root, position_, from, false, 0);
  if (place == kNone) place = count;
  const int32_t node = NewNode(std::move(program));
  order_->InsertAt(place, node);
  byStart_->InsertByStart(node);
  position_ = place + 1;
  lastStart_ = from;
}

void TProgramMerge::CollectOverlaps(int32_t node, TDateTime from, TDateTime to,
                                    std::vector<int32_t>& found) {
  if (node == kNone) return;
  ++visits_;
  const TNode& here = nodes_[size_t(node)];
  // Nothing below ends after from: nothing below overlaps.
  if (here.latestEnd <= from) return;
  CollectOverlaps(here.start.left, from, to, found);
  // This one and those after it start at or after to: none of them overlaps.
  if (here.program->start >= to) return;
  if (here.program->end > from) found.push_back(node);
  CollectOverlaps(here.start.right, from, to, found);
}

int32_t TProgramMerge::FirstStartingAfter(int32_t node, int32_t first, TDateTime start, bool orAt,
                                          int32_t offset) {
  if (node == kNone) return kNone;
  ++visits_;
  const TNode& here = nodes_[size_t(node)];
  const auto after = [&](TDateTime time) { return orAt ? time >= start : time > start; };
  if (!after(here.latestStart) || offset + here.size <= first) return kNone;
  const int32_t found = FirstStartingAfter(here.order.left, first, start, orAt, offset);
  if (found != kNone) return found;
  const int32_t rank = offset + order_->Size(here.order.left);
  if (rank >= first && after(here.program->start)) return rank;
  return FirstStartingAfter(here.order.right, first, start, orAt, rank + 1);
}

void TProgramMerge::MoveToItsStart(int32_t node) {
  // Left where it was, a program cut at its start by a later one of the
  // same start would stand before that one, out of time order, and the row
  // would skip the later one. It goes before the programs that start where
  // it starts now, as they came after it.
  if (order_->Rank(node) < position_) --position_;
  order_->Erase(node);
  int32_t place = FirstStartingAfter(order_->root, 0, Start(node), true, 0);
  if (place == kNone) place = order_->Size(order_->root);
  order_->InsertAt(place, node);
  if (place < position_) ++position_;
}

void TProgramMerge::Remove(int32_t node) {
  // A removal before the place where the next search begins moves that
  // place back with the programs after it.
  if (order_->Rank(node) < position_) --position_;
  order_->Erase(node);
  byStart_->Erase(node);
  nodes_[size_t(node)].program.reset();
}

void TProgramMerge::Finish() {
  if (finished_) return;
  finished_ = true;
  programs_.clear();
  programs_.reserve(size_t(order_->Size(order_->root)));
  std::vector<int32_t> path;
  for (int32_t node = order_->root; node != kNone || !path.empty();) {
    if (node != kNone) {
      path.push_back(node);
      node = nodes_[size_t(node)].order.left;
      continue;
    }
    node = path.back();
    path.pop_back();
    programs_.push_back(std::move(nodes_[size_t(node)].program));
    node = nodes_[size_t(node)].order.right;
  }
  nodes_.clear();
  order_->root = byStart_->root = kNone;
}

}  // namespace zelvix::viewer
