#include "netdata/xml/XMLParser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <typeinfo>

#include "netdata/xml/HTML.h"
#include "netdata/xml/OpenNames.h"
#include "platform/text/Ansi.h"

namespace zelvix::netdata {

namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kCommentName = "!--";
constexpr std::string_view kCDataName = "![CDATA[";
constexpr std::string_view kSectionEnd = "]]>";
// A single child needs no list; lists start this long and double, so their
// room follows from their count.
constexpr size_t kFirstChildren = 2;
static_assert((kFirstChildren & (kFirstChildren - 1)) == 0);
constexpr int kNestedFreeing = 200;
// A block holds about a thousand nodes; anything larger than a quarter block
// gets its own.
constexpr size_t kStoreBlockBytes = 64 * 1024;
constexpr size_t kStoreAlignment = alignof(TXMLSymbol);
// What the allocator adds to every block it hands out: 256 KiB for a GiB of
// blocks, which took a parse that filled its budget just past it.
constexpr size_t kAllocatorHeaderBytes = 2 * sizeof(size_t);

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// Where a tag's name ends: at a tab, line feed, carriage return, blank or
// ">", and for a start tag also at "/".
// Bit 1: ends any tag's name; bit 2: ends a start tag's name. A table, as
// this runs for every character of every name.
constexpr auto kNameEnds = [] {
  std::array<uint8_t, 256> ends{};
  for (const unsigned char c : {' ', '>', '\t', '\n', '\r'})
    ends[c] = 3;
  ends['/'] = 2;
  return ends;
}();

size_t NameEnd(std::string_view text, size_t from, bool startTag) {
  const uint8_t stop = startTag ? 2 : 1;
  const size_t n = text.size();
  while (from < n && !(kNameEnds[static_cast<unsigned char>(text[from])] & stop))
    ++from;
  return from;
}

std::string EndTagOf(std::string_view name) {
  std::string endTag;
  endTag.reserve(name.size() + 1);
  endTag += '/';
  endTag += name;
  return endTag;
}

std::unique_ptr<TXMLSymbol> PlainSymbol() {
  return std::make_unique<TXMLSymbol>();
}

}  // namespace

// ---- XMLStore ----

// What one parse leaves behind: its own copy of the parsed text, which the
// nodes' texts view, and the blocks that hold its nodes and their child lists.
// Every node made by the parse holds a reference; so does the parse while it
// runs. Nodes may be moved into other trees and freed on any thread, hence
// the atomic count.
class XMLStore {
 public:
  XMLStore(TXMLParser& owner, std::string_view text)
      : owner_(owner),
        text_(std::make_unique_for_overwrite<char[]>(text.size())),
        size_(text.size()) {
    std::memcpy(text_.get(), text.data(), text.size());
  }
  XMLStore(const XMLStore&) = delete;
  XMLStore& operator=(const XMLStore&) = delete;

  TXMLParser& Owner() const { return owner_; }
  std::string_view Text() const { return {text_.get(), size_}; }

  // The text's copy and every block so far.
  size_t Allocated() const { return size_ + allocated_; }

  void* Allocate(size_t bytes) {
    bytes = (bytes + kStoreAlignment - 1) & ~(kStoreAlignment - 1);
    if (bytes > left_) {
      if (bytes > kStoreBlockBytes / 4) {
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
        allocated_ += bytes + kAllocatorHeaderBytes;
        return blocks_.back().get();
      }
      blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kStoreBlockBytes));
      allocated_ += kStoreBlockBytes + kAllocatorHeaderBytes;
      next_ = blocks_.back().get();
      left_ = kStoreBlockBytes;
    }
    void* memory = next_;
    next_ += bytes;
    left_ -= bytes;
    return memory;
  }

  // Gives back memory that Allocate gave a block of its own (a long child
  // list that has grown into a new one); smaller pieces stay until the end.
  void Free(void* memory, size_t bytes) {
    bytes = (bytes + kStoreAlignment - 1) & ~(kStoreAlignment - 1);
    if (bytes <= kStoreBlockBytes / 4) return;
    for (size_t i = blocks_.size(); i-- > 0;) {
      if (blocks_[i].get() != memory) continue;
      blocks_.erase(blocks_.begin() + ptrdiff_t(i));
      allocated_ -= bytes + kAllocatorHeaderBytes;
      return;
    }
  }

  void Hold(size_t count) { references_.fetch_add(count, std::memory_order_relaxed); }

  // The tree as the parse left it: root and every node below it, nothing
  // else, nothing moved, freed or given memory of its own since. Freeing that
  // root can then give back the whole store without visiting a node.
  void SetWholeTree(const TXMLSymbol* root, size_t nodes) {
    wholeRoot_ = root;
    wholeNodes_ = nodes;
  }
  void Touch() { touched_.store(true, std::memory_order_relaxed); }
  // The number of nodes that go with root, 0 when they must be freed one by one.
  size_t WholeTreeOf(const TXMLSymbol* root) const {
    return root == wholeRoot_ && !touched_.load(std::memory_order_relaxed) ? wholeNodes_ : 0;
  }
  void Release(size_t count = 1) {
    if (references_.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
  }

 private:
  TXMLParser& owner_;
  std::unique_ptr<char[]> text_;
  size_t size_;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  size_t left_ = 0;
  size_t allocated_ = 0;
  std::atomic<size_t> references_{1};  // the parse's own
  const TXMLSymbol* wholeRoot_ = nullptr;
  size_t wholeNodes_ = 0;
  std::atomic<bool> touched_{false};
};

// ---- TXMLSymbol ----

struct TXMLSymbol::Extras {
  XMLStore* store = nullptr;          // the parse whose text the node's texts view
  std::string ownTexts[kTextFields];  // what the setters gave
  std::string ownEndTagRest;
  std::string_view endTagRest;
  TXMLParser* owner = nullptr;  // of a node made outside a parse
  bool attributesParsed = false;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::string> words;
};

TXMLSymbol::TXMLSymbol() = default;

void TXMLSymbol::operator delete(TXMLSymbol* symbol, std::destroying_delete_t) {
  XMLStore* store = symbol->Store();
  if (symbol->inStore_) {
    // Nodes in a store own nothing but what the store holds: with the whole
    // tree going, their destructors would only count references.
    if (const size_t nodes = store->WholeTreeOf(symbol)) {
      store->Release(nodes);
      return;
    }
    store->Touch();
    symbol->~TXMLSymbol();
  } else {
    void* whole = dynamic_cast<void*>(symbol);
    symbol->~TXMLSymbol();
    ::operator delete(whole);
  }
  if (store) store->Release();
}

TXMLSymbol::~TXMLSymbol() {
  if (childCount_) FreeChildren();
  FreeChildList();
  delete FindExtras();
}

// Nodes of a parse are taken apart from a list, whatever the depth, and give
// their references back to their store in one step for a run of them: a
// listing has a hundred thousand. Other nodes may be of a class of their own
// and go through delete, nesting their destructors only down to
// kNestedFreeing levels; below that they are freed from the list too, so that
// a deep tree cannot exhaust the stack.
void TXMLSymbol::FreeChildren() {
  static thread_local int nesting = 0;
  const bool deep = nesting >= kNestedFreeing;
  ++nesting;
  XMLStore* releaseStore = nullptr;
  size_t releaseCount = 0;
  const auto destroy = [&](TXMLSymbol* node) {
    if (!node->inStore_) {
      delete node;
      return;
    }
    // A node in a store is of this very class: no destructor of a derived one
    // to run, and no memory of its own to give back.
    XMLStore* store = node->Store();
    store->Touch();
    node->TXMLSymbol::~TXMLSymbol();
    if (store != releaseStore) {
      if (releaseStore) releaseStore->Release(releaseCount);
      releaseStore = store;
      releaseCount = 0;
    }
    ++releaseCount;
  };
  // Lists are emptied where they stand, from their end: a copy of a long one
  // would take as much memory again as the list, past the parse's budget.
  // The walk goes down into a node that has children and back up through
  // its parent once they are gone, so it needs no memory of its own: a
  // stack of the nodes still holding children grew with a tree whose every
  // level has two, past the budget as well.
  TXMLSymbol* owner = this;
  for (;;) {
    if (owner->childCount_ == 0) {
      if (owner == this) break;
      TXMLSymbol* parent = owner->parent_;
      destroy(owner);
      owner = parent;
      continue;
    }
    TXMLSymbol* node = owner->ChildList()[--owner->childCount_];
    assert(node->parent_ == owner);
    if (node->childCount_ && (node->inStore_ || deep))
      owner = node;
    else
      destroy(node);
  }
  if (releaseStore) releaseStore->Release(releaseCount);
  --nesting;
}

XMLStore* TXMLSymbol::Store() const {
  if (const Extras* extras = FindExtras()) return extras->store;
  return reinterpret_cast<XMLStore*>(link_);
}

void TXMLSymbol::SetStore(XMLStore* store) {
  if (Extras* extras = FindExtras())
    extras->store = store;
  else
    link_ = reinterpret_cast<uintptr_t>(store);
}

TXMLSymbol::Extras& TXMLSymbol::GetExtras() const {
  if (Extras* extras = FindExtras()) return *extras;
  XMLStore* store = reinterpret_cast<XMLStore*>(link_);
  if (store) store->Touch();
  auto* extras = new Extras;
  extras->store = store;
  link_ = reinterpret_cast<uintptr_t>(extras) | 1;
  return *extras;
}

void TXMLSymbol::SetText(TextField field, std::string text) {
  GetExtras().ownTexts[field] = std::move(text);
  ownTexts_ = uint8_t(ownTexts_ | (1u << field));
}

std::string_view TXMLSymbol::Text(TextField field) const {
  if (ownTexts_ & (1u << field)) return FindExtras()->ownTexts[field];
  if (!(derived_ & (1u << field))) return {};
  return ParsedText(field);
}

// The parse marks a field as found in the text only where the markup at the
// node's position (or its end offset) gives the very text it read.
std::string_view TXMLSymbol::ParsedText(TextField field) const {
  const std::string_view text = Store()->Text();
  const size_t position = size_t(position_);
  const auto tagEnd = [&](size_t nameEnd) {
    return std::min(text.find('>', nameEnd), text.size());
  };
  switch (shape_) {
    case kShapeElement: {
      if (field == kEndTagText) {
        const size_t nameEnd = NameEnd(text, endOffset_ + 1, false);
        return text.substr(endOffset_, nameEnd - endOffset_);
      }
      const size_t nameEnd = NameEnd(text, position, true);
      if (field == kNameText) return text.substr(position, nameEnd - position);
      const size_t close = tagEnd(nameEnd);
      if (field == kAttributeText) return TrimBlanks(text.substr(nameEnd, close - nameEnd));
      const size_t start = std::min(close + 1, text.size());
      const size_t end = std::min(text.find('<', start), text.size());
      return TrimBlanks(text.substr(start, end - start));
    }
    case kShapeComment:
      if (field == kNameText) return text.substr(position, kCommentName.size());
      if (field == kAttributeText)
        return text.substr(position + 3, endOffset_ - std::min<size_t>(position + 3, endOffset_));
      return text.substr(endOffset_, 2);  // "--"
    case kShapeSection: {
      // "<![" + keyword + "[", then the content up to the end offset.
      const size_t bracket = text.find_first_of("[]", position + 2);
      const bool named = bracket < text.size() && text[bracket] == '[';
      if (field == kNameText) return text.substr(position, bracket + 1 - position);
      if (field == kEndTagText) return text.substr(endOffset_, 2);
      const size_t start = std::min<size_t>(named ? bracket + 1 : position + 2, endOffset_);
      return text.substr(start, endOffset_ - start);
    }
    case kShapeText: {
      const size_t end = std::min(text.find('<', endOffset_), text.size());
      return TrimBlanks(text.substr(endOffset_, end - endOffset_));
    }
    case kShapeStray: {
      const size_t nameEnd = NameEnd(text, endOffset_ + 1, false);
      return text.substr(endOffset_, nameEnd - endOffset_);
    }
    default:
      return {};
  }
}

void TXMLSymbol::Texts(std::string_view (&texts)[kTextFields]) const {
  if (shape_ == kShapeElement && !ownTexts_ && (derived_ & (1u << kNameText))) {
    // The usual element: name, attributes and content follow each other.
    const std::string_view text = Store()->Text();
    const size_t position = size_t(position_);
    const size_t nameEnd = NameEnd(text, position, true);
    texts[kNameText] = text.substr(position, nameEnd - position);
    texts[kAttributeText] = texts[kContentText] = texts[kEndTagText] = {};
    if (derived_ & ((1u << kAttributeText) | (1u << kContentText))) {
      const size_t close = std::min(text.find('>', nameEnd), text.size());
      if (derived_ & (1u << kAttributeText))
        texts[kAttributeText] = TrimBlanks(text.substr(nameEnd, close - nameEnd));
      if (derived_ & (1u << kContentText)) {
        const size_t start = std::min(close + 1, text.size());
        const size_t end = std::min(text.find('<', start), text.size());
        texts[kContentText] = TrimBlanks(text.substr(start, end - start));
      }
    }
    if (derived_ & (1u << kEndTagText)) texts[kEndTagText] = ParsedText(kEndTagText);
    return;
  }
  for (int field = 0; field < kTextFields; ++field)
    texts[field] = Text(TextField(field));
}

TXMLParser* TXMLSymbol::Owner() const {
  if (const Extras* extras = FindExtras())
    return extras->store ? &extras->store->Owner() : extras->owner;
  return link_ ? &reinterpret_cast<XMLStore*>(link_)->Owner() : nullptr;
}

std::string_view TXMLSymbol::EndTagRest() const {
  if (restDerived_) {
    // After "/" + name, up to the end tag's ">".
    const std::string_view text = Store()->Text();
    const size_t nameEnd = NameEnd(text, endOffset_ + 1, false);
    const size_t close = std::min(text.find('>', nameEnd), text.size());
    return TrimBlanks(text.substr(nameEnd, close - nameEnd));
  }
  const Extras* extras = FindExtras();
  return extras ? extras->endTagRest : std::string_view();
}

void TXMLSymbol::SetName(std::string name) {
  SetText(kNameText, std::move(name));
}

void TXMLSymbol::SetAttributeText(std::string text) {
  SetText(kAttributeText, std::move(text));
  FindExtras()->attributesParsed = false;
}

void TXMLSymbol::SetContent(std::string content) {
  SetText(kContentText, std::move(content));
}

void TXMLSymbol::SetEndTag(std::string endTag) {
  SetText(kEndTagText, std::move(endTag));
}

TXMLSymbol* TXMLSymbol::GetChild(int index) const {
  if (index < 0 || uint32_t(index) >= childCount_)
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return ChildList()[index];
}

void TXMLSymbol::ClearChildren() {
  if (childCount_) FreeChildren();
}

uint32_t TXMLSymbol::ChildCapacity() const {
  return listed_ ? std::bit_ceil(std::max<uint32_t>(childCount_, kFirstChildren)) : 1;
}

void TXMLSymbol::ReserveChild(XMLStore* store) {
  const uint32_t room = ChildCapacity();
  if (childCount_ < room) return;
  const uint32_t capacity = listed_ ? room * 2 : uint32_t(kFirstChildren);
  TXMLSymbol** list =
      store ? static_cast<TXMLSymbol**>(store->Allocate(capacity * sizeof(TXMLSymbol*)))
            : new TXMLSymbol*[capacity];
  if (childCount_) std::memcpy(list, ChildList(), childCount_ * sizeof(TXMLSymbol*));
  if (listed_ && childListInStore_ && store)
    store->Free(children_.many, room * sizeof(TXMLSymbol*));
  FreeChildList();
  children_.many = list;
  listed_ = true;
  childListInStore_ = store != nullptr;
}

void TXMLSymbol::LinkChild(TXMLSymbol* child) {
  child->parent_ = this;
  ChildList()[childCount_++] = child;
}

void TXMLSymbol::FreeChildList() {
  if (listed_ && !childListInStore_) delete[] children_.many;
  children_.many = nullptr;
  listed_ = false;
  childListInStore_ = false;
}

void TXMLSymbol::RemoveChildAt(uint32_t index) {
  TXMLSymbol** list = ChildList();
  std::memmove(list + index, list + index + 1, (childCount_ - index - 1) * sizeof(TXMLSymbol*));
  --childCount_;
}

TXMLSymbol* TXMLSymbol::AppendChild(std::unique_ptr<TXMLSymbol> child) {
  if (XMLStore* store = Store()) store->Touch();
  ReserveChild(nullptr);
  TXMLSymbol* added = child.release();
  LinkChild(added);
  return added;
}

int TXMLSymbol::IndexOf(const TXMLSymbol* child) const {
  const uint32_t count = childCount_;
  TXMLSymbol* const* children = ChildList();
  if (childHint_ < count && children[childHint_] == child) return int(childHint_);
  if (childHint_ + 1 < count && children[childHint_ + 1] == child) {
    ++childHint_;
    return int(childHint_);
  }
  for (uint32_t i = 0; i < count; ++i)
    if (children[i] == child) {
      childHint_ = i;
      return int(i);
    }
  return -1;
}

std::unique_ptr<TXMLSymbol> TXMLSymbol::Detach() {
  if (!parent_) return nullptr;
  TXMLSymbol* parent = parent_;
  const int index = parent->IndexOf(this);
  if (index < 0) return nullptr;
  if (XMLStore* store = Store()) store->Touch();
  if (XMLStore* store = parent->Store()) store->Touch();
  parent->RemoveChildAt(uint32_t(index));
  parent_ = nullptr;
  return std::unique_ptr<TXMLSymbol>(this);
}

void TXMLSymbol::SetParent(TXMLSymbol& newParent) {
  if (parent_ == &newParent) return;
  if (std::unique_ptr<TXMLSymbol> self = Detach()) newParent.AppendChild(std::move(self));
}

std::string TXMLSymbol::GetContent() const {
  return DecodeXMLEntities(Content());
}

std::string TXMLSymbol::GetText(bool withChildren) const {
  if (!withChildren) return GetContent();
  std::string text;
  std::vector<const TXMLSymbol*> stack{this};
  while (!stack.empty()) {
    const TXMLSymbol* node = stack.back();
    stack.pop_back();
    text += DecodeXMLEntities(node->Content());
    for (uint32_t i = node->childCount_; i-- > 0;)
      stack.push_back(node->ChildList()[i]);
  }
  return text;
}

namespace {

// Walks an attribute text: word(text) for each word without "=", and
// pair(name, value) for each name with a value, value being the text the
// value takes up, quotes and all (ValueOf reads it).
template <typename Word, typename Pair>
void WalkAttributes(std::string_view text, Word word, Pair pair) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && IsBlank(text[i]))
      ++i;
    if (i >= n) break;
    const size_t wordStart = i;
    while (i < n && text[i] != '=' && !IsBlank(text[i]))
      ++i;
    const std::string_view name = text.substr(wordStart, i - wordStart);
    if (name.empty()) {
      // A "=" with a blank before it: the pair is broken and its parts are words.
      while (i < n && !IsBlank(text[i]))
        ++i;
      word(text.substr(wordStart, i - wordStart));
      continue;
    }
    if (i >= n || text[i] != '=') {
      if (name.front() != '/') word(name);
      continue;
    }
    ++i;
    if (i < n && IsBlank(text[i])) {
      // A blank after the "=" breaks the pair as well: "x=" is a word.
      word(text.substr(wordStart, i - wordStart));
      continue;
    }
    // The value ends at a blank outside quotes.
    const size_t valueStart = i;
    const char quote = i < n && (text[i] == '"' || text[i] == '\'') ? text[i] : '\0';
    bool inside = false;
    while (i < n) {
      const char c = text[i];
      if (quote && c == quote) {
        if (inside && i + 1 < n && text[i + 1] == quote) {
          i += 2;
          continue;
        }
        inside = !inside;
      } else if (!inside && IsBlank(c)) {
        break;
      }
      ++i;
    }
    pair(name, text.substr(valueStart, i - valueStart));
  }
}

// The decoded value of a value's text as WalkAttributes gives it: quotes
// taken off (a doubled one inside quotes stands for one), characters after a
// closing quote dropped.
std::string ValueOf(std::string_view raw) {
  const char quote = !raw.empty() && (raw[0] == '"' || raw[0] == '\'') ? raw[0] : '\0';
  std::string value;
  if (!quote) {
    value.assign(raw);
  } else {
    bool inside = false;
    for (size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (c == quote) {
        if (inside && i + 1 < raw.size() && raw[i + 1] == quote) {
          value += quote;
          ++i;
        } else {
          inside = !inside;
        }
      } else if (inside) {
        value += c;
      }
    }
  }
  return value.find('&') == std::string::npos ? value : DecodeXMLEntities(value);
}

}  // namespace

void TXMLSymbol::ParseAttributes() const {
  Extras& extras = GetExtras();
  extras.attributesParsed = true;
  auto& attributes = extras.attributes;
  auto& words = extras.words;
  attributes.clear();
  words.clear();
  // Where each name stands in the list, names compared as the list compares
  // them: a tag of many attributes, which the text chooses, costs a few
  // comparisons for each instead of a look at every earlier one. A value
  // that takes its name out leaves an empty value behind until the end, so
  // that no entry moves meanwhile.
  const auto ignoringCase = [](std::string_view a, std::string_view b) {
    return platform::AnsiCompareText(a, b) < 0;
  };
  std::map<std::string_view, size_t, decltype(ignoringCase)> places(ignoringCase);
  WalkAttributes(
      AttributeText(), [&](std::string_view word) { words.emplace_back(word); },
      [&](std::string_view name, std::string_view raw) {
        std::string value = ValueOf(raw);
        const auto place = places.find(name);
        if (value.empty()) {
          if (place == places.end()) return;
          attributes[place->second].second.clear();
          places.erase(place);
        } else if (place != places.end()) {
          attributes[place->second].second = std::move(value);
        } else {
          places.emplace(name, attributes.size());
          attributes.emplace_back(std::string(name), std::move(value));
        }
      });
  std::erase_if(attributes, [](const auto& attribute) { return attribute.second.empty(); });
}

const std::vector<std::pair<std::string, std::string>>& TXMLSymbol::Attributes() const {
  const Extras* extras = FindExtras();
  if (!extras || !extras->attributesParsed) ParseAttributes();
  return FindExtras()->attributes;
}

const std::vector<std::string>& TXMLSymbol::Words() const {
  const Extras* extras = FindExtras();
  if (!extras || !extras->attributesParsed) ParseAttributes();
  return FindExtras()->words;
}

// Read from the attribute text each time: a listing asks each of a hundred
// thousand nodes for two or three values once, and a list of them kept with
// every node would take more memory than the tree.
std::string TXMLSymbol::GetAttribute(std::string_view name) const {
  if (const Extras* extras = FindExtras(); extras && extras->attributesParsed) {
    for (const auto& [key, value] : extras->attributes)
      if (platform::AnsiSameText(key, name)) return value;
    return {};
  }
  // A later value of the same name replaces an earlier one, an empty one included.
  std::string_view last;
  bool found = false;
  WalkAttributes(
      AttributeText(), [](std::string_view) {},
      [&](std::string_view key, std::string_view raw) {
        if (!platform::AnsiSameText(key, name)) return;
        last = raw;
        found = true;
      });
  return found ? ValueOf(last) : std::string();
}

std::string TXMLSymbol::AsXML() const {
  return WriteSymbolXML(*this, nullptr, true);
}

int TXMLSymbol::Normalize() {
  int changes = 0;
  std::vector<TXMLSymbol*> stack{this};
  while (!stack.empty()) {
    TXMLSymbol* node = stack.back();
    stack.pop_back();
    bool changed = false;
    if (!(node->tagFlags_ & kTagEmpty) && node->EndTag().empty() && !node->Name().empty()) {
      node->SetEndTag(EndTagOf(node->Name()));
      node->kind_ |= kXMLClosed | kXMLEndTagAdded;
      changed = true;
    }
    if (node->Content().find_first_of("<>") != std::string_view::npos) {
      std::string escaped;
      for (char c : node->Content()) {
        if (c == '<')
          escaped += "&lt;";
        else if (c == '>')
          escaped += "&gt;";
        else
          escaped += c;
      }
      node->SetContent(std::move(escaped));
      changed = true;
    }
    node->kind_ |= kXMLContentEscaped;
    if (changed) ++changes;
    uint32_t kept = 0;
    TXMLSymbol** children = node->ChildList();
    for (uint32_t i = 0; i < node->childCount_; ++i) {
      TXMLSymbol* child = children[i];
      if (child->kind_ & kXMLStrayEndTag) {
        delete child;
        ++changes;
      } else {
        children[kept++] = child;
      }
    }
    node->childCount_ = kept;
    for (uint32_t i = kept; i-- > 0;)
      stack.push_back(children[i]);
  }
  return changes;
}

// The copy keeps texts of its own: the source's may view a parse that the
// copy would otherwise have to keep alive.
void TXMLSymbol::CopyFields(const TXMLSymbol& source) {
  tagFlags_ = source.tagFlags_;
  kind_ = source.kind_;
  position_ = source.position_;
  // What markup made the node decides how it is written; its texts are all
  // the copy's own, so the shape finds none of them in a parsed text.
  shape_ = source.shape_;
  std::string texts[kTextFields];
  for (int field = 0; field < kTextFields; ++field)
    texts[field] = std::string(source.Text(TextField(field)));
  std::string endTagRest(source.EndTagRest());
  Extras& extras = GetExtras();
  for (int field = 0; field < kTextFields; ++field)
    extras.ownTexts[field] = std::move(texts[field]);
  ownTexts_ = (1u << kTextFields) - 1;
  extras.ownEndTagRest = std::move(endTagRest);
  extras.endTagRest = extras.ownEndTagRest;
  restDerived_ = false;
  extras.attributesParsed = false;
}

void TXMLSymbol::Assign(const TXMLSymbol& source) {
  if (&source == this) return;
  CopyFields(source);
  ClearChildren();
  std::vector<std::pair<const TXMLSymbol*, TXMLSymbol*>> stack{{&source, this}};
  while (!stack.empty()) {
    const auto [from, to] = stack.back();
    stack.pop_back();
    for (uint32_t i = 0; i < from->childCount_; ++i) {
      const TXMLSymbol* child = from->ChildList()[i];
      std::unique_ptr<TXMLSymbol> copy =
          child->Owner() ? child->Owner()->NewSymbol() : PlainSymbol();
      copy->CopyFields(*child);
      stack.emplace_back(child, to->AppendChild(std::move(copy)));
    }
  }
}

std::unique_ptr<TXMLSymbol> CloneSymbol(const TXMLSymbol& source) {
  std::unique_ptr<TXMLSymbol> copy = source.Owner() ? source.Owner()->NewSymbol() : PlainSymbol();
  copy->Assign(source);
  return copy;
}

TXMLSymbol* CloneSymbol(const TXMLSymbol& source, TXMLSymbol& newParent) {
  return newParent.AppendChild(CloneSymbol(source));
}

// ---- Writing ----

class XMLWriter {
 public:
  explicit XMLWriter(const TXMLParser* parser) : parser_(parser) {}

  // Writes the start of symbol; false when that was all of it. Each text is
  // taken once: a node of a parse finds it again in the parsed text.
  // The end tag is kept for Close.
  bool Open(const TXMLSymbol& symbol, std::string_view& endTag) {
    std::string_view texts[TXMLSymbol::kTextFields];
    symbol.Texts(texts);
    endTag = texts[TXMLSymbol::kEndTagText];
    const std::string_view name = texts[TXMLSymbol::kNameText];
    const std::string_view content = texts[TXMLSymbol::kContentText];
    // Text nodes and document roots have no markup of their own. A start tag
    // without a name ("<" and a blank) keeps its "<": an end tag "</>" that
    // closed it would else close another element when read again.
    if (name.empty() && !(symbol.Kind() & kXMLSection) &&
        symbol.shape_ != TXMLSymbol::kShapeElement) {
      out += content;
      return true;
    }
    if (symbol.Kind() & kXMLSection) {
      if (LeftOpen(name, endTag)) {
        // Its name, then the brackets that leave it open, then its text.
        out += '<';
        if (name.empty()) {
          out += "![]]";
        } else {
          out += name;
          out += "]]]";
        }
        out += content;
        return true;
      }
      // Written as it was read: "<![CDATA[" + content + "]]>". A section
      // without a keyword whose bracket came right after "<![" ("<![]>")
      // took that "[" into its end tag.
      out += '<';
      if (!name.empty())
        out += name;
      else
        out += content.empty() && endTag.starts_with('[') ? "!" : "![";
      out += content;
      return true;
    }
    const bool comment = symbol.Kind() & kXMLComment;
    const std::string_view attributes = texts[TXMLSymbol::kAttributeText];
    out += '<';
    out += name;
    const uint32_t flags = parser_ ? parser_->TagFlags(name, symbol.Parent(), attributes) : 0;
    if (!attributes.empty()) {
      if (!comment) out += ' ';
      out += attributes;
    }
    const bool endTagIsName = endTag == "/" || IsNameEndTag(endTag, name);
    if (content.empty() && symbol.GetCount() == 0 && endTagIsName &&
        !(parser_ && (parser_->Options() & kXMLNeverShortForm)) && !(flags & kTagNeverShort)) {
      out += " />";
      LineBreak(symbol);
      return false;
    }
    if (!comment) out += '>';
    out += content;
    return true;
  }

  void Close(const TXMLSymbol& symbol, std::string_view endTag) {
    if ((symbol.Kind() & kXMLSection) && !IsNameEndTag(endTag, symbol.Name())) {
      if (!endTag.empty()) {
        out += endTag;
        out += '>';
      }
      LineBreak(symbol);
      return;
    }
    if (!endTag.empty()) {
      if (!(symbol.Kind() & kXMLComment)) out += '<';
      out += endTag;
      const std::string_view rest = symbol.EndTagRest();
      if (!rest.empty()) {
        out += ' ';
        out += rest;
      }
      out += '>';
      LineBreak(symbol);
    } else if (!symbol.Name().empty()) {
      LineBreak(symbol);
    }
  }

  std::string out;

 private:
  static bool IsNameEndTag(std::string_view endTag, std::string_view name) {
    return endTag.size() == name.size() + 1 && endTag[0] == '/' && endTag.substr(1) == name;
  }

  // A "<![" section whose brackets did not close it (a "]" that ended its
  // count early, or the end of the text) stays open and takes what follows
  // as its children, up to an end tag of its name. Its content is the text
  // after its last "]".
  static bool LeftOpen(std::string_view name, std::string_view endTag) {
    return endTag.empty() || IsNameEndTag(endTag, name);
  }

  void LineBreak(const TXMLSymbol& symbol) {
    if (!(symbol.Kind() & kXMLNoLineBreak) && !(parser_ && (parser_->Options() & kXMLNoLineBreaks)))
      out += kLineBreak;
  }

  const TXMLParser* parser_;
};

std::string WriteSymbolXML(const TXMLSymbol& symbol, const TXMLParser* parser, bool withChildren) {
  XMLWriter writer(parser);
  std::string_view endTag;
  if (!writer.Open(symbol, endTag)) return std::move(writer.out);
  if (withChildren) {
    struct Frame {
      const TXMLSymbol* node;
      int next;
      std::string_view endTag;
    };
    std::vector<Frame> stack{{&symbol, 0, endTag}};
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.node->GetCount()) {
        const TXMLSymbol* child = top.node->GetChild(top.next++);
        std::string_view childEndTag;
        if (writer.Open(*child, childEndTag)) stack.push_back({child, 0, childEndTag});
        continue;
      }
      const Frame done = top;
      stack.pop_back();
      if (done.node != &symbol) writer.Close(*done.node, done.endTag);
    }
  }
  writer.Close(symbol, endTag);
  return std::move(writer.out);
}

// ---- TXMLParser ----

TXMLParser::TXMLParser() : symbolClass_(PlainSymbol) {}

TXMLParser::~TXMLParser() = default;

void TXMLParser::Clear() {
  symbols_.clear();
}

TXMLSymbol* TXMLParser::GetSymbol(int index) const {
  if (index < 0 || size_t(index) >= symbols_.size())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return symbols_[size_t(index)].get();
}

std::unique_ptr<TXMLSymbol> TXMLParser::NewSymbol() {
  std::unique_ptr<TXMLSymbol> symbol = symbolClass_();
  symbol->GetExtras().owner = this;
  return symbol;
}

TXMLSymbol* TXMLParser::AddSymbol(TXMLSymbol* parent, std::string_view name) {
  std::unique_ptr<TXMLSymbol> symbol = NewSymbol();
  symbol->SetName(std::string(name));
  if (!name.empty() && static_cast<unsigned char>(name.front()) > 64 && name.back() != '/')
    symbol->SetEndTag(EndTagOf(name));
  if (parent) return parent->AppendChild(std::move(symbol));
  symbols_.push_back(std::move(symbol));
  return symbols_.back().get();
}

void TXMLParser::RemoveSymbol(TXMLSymbol* symbol) {
  for (auto it = symbols_.begin(); it != symbols_.end(); ++it)
    if (it->get() == symbol) {
      symbols_.erase(it);
      return;
    }
  if (symbol) symbol->Detach();
}

uint32_t TXMLParser::TagFlags(std::string_view name, const TXMLSymbol*, std::string_view) const {
  // A declaration or a document type never has children.
  return !name.empty() && (name.front() == '!' || name.front() == '?') ? kTagEmpty : 0;
}

std::string TXMLParser::CollapseWhitespace(std::string_view text) const {
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!IsBlank(text[i])) {
      result += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsBlank(text[end]))
      ++end;
    if (end == text.size())
      result.append(text.substr(i));
    else
      result += ' ';
    i = end;
  }
  return result;
}

std::string TXMLParser::SymbolText(const TXMLSymbol& symbol, bool withChildren) const {
  std::string text = symbol.GetText(withChildren);
  if (options_ & kXMLNbspAsBlank)
    for (char& c : text)
      if (static_cast<unsigned char>(c) == 160) c = ' ';
  return text;
}

std::string TXMLParser::AsXML() const {
  std::string text;
  for (const auto& symbol : symbols_)
    text += WriteSymbolXML(*symbol, this, true);
  return text;
}

// One pass of the parser over a text: the open elements, the root, the last
// start tag and where pending text began.
class XMLParseRun {
 public:
  XMLParseRun(TXMLParser& parser, XMLStore& store)
      : parser_(parser),
        store_(store),
        text_(store.Text()),
        // A parser or symbol class of its own makes its nodes its own way.
        nodesInStore_(typeid(parser) == typeid(TXMLParser) && parser.symbolClass_ == PlainSymbol),
        // A parser of its own may compare names its own way: its end tags
        // search the open elements one by one.
        exactNames_(typeid(parser) == typeid(TXMLParser)) {}

  ~XMLParseRun() {
    if (heldAhead_) store_.Release(heldAhead_);
  }

  std::unique_ptr<TXMLSymbol> Run();
  bool AllNodesInStore() const { return nodesInStore_; }
  bool OverBudget() const { return overBudget_; }
  size_t NodesMade() const { return nodesMade_; }
  uint64_t OpenNameSteps() const { return openNames_.Steps(); }

 private:
  static constexpr size_t kHoldBatch = 4096;

  TXMLSymbol* Open() const { return open_; }
  // node, a child of the open element (or the root), becomes the open
  // element; name is a view into the text.
  void Push(TXMLSymbol* node, std::string_view name);
  // The open element's parent becomes the open element; the one that was.
  TXMLSymbol* Pop();
  // Whether an end tag of name closes an open element, and at which depth.
  bool OpenNamed(std::string_view name, size_t& depth) const;
  // Memory the parse holds: the store, nodes and texts made outside it, and
  // its tables of the open elements' names and stops.
  size_t Held() const;
  // Sets a text of node that the parsed text does not give as it stands.
  void OwnText(TXMLSymbol& node, TXMLSymbol::TextField field, std::string text);
  TXMLSymbol* MakeNode();
  TXMLSymbol* NewNode();
  bool NextMarkupFits() const;
  void HandleText(size_t from, size_t to);
  void ContentAfterTag(TXMLSymbol& element, std::string_view text);
  // The section's content ends, and its end tag of two characters starts, at contentEnd.
  void CloseSection(size_t contentEnd, size_t resume);
  size_t SectionStep(size_t p);
  size_t EndTag(size_t p);
  size_t StartTag(size_t p);

  TXMLParser& parser_;
  XMLStore& store_;
  std::string_view text_;
  const bool nodesInStore_;
  const bool exactNames_;
  size_t heldAhead_ = 0;  // store references taken for nodes not yet made
  size_t nodesMade_ = 0;
  size_t ownBytes_ = 0;  // texts and extras made during the parse, outside the store
  bool overBudget_ = false;
  std::unique_ptr<TXMLSymbol> root_;
  // The open elements are the open element and its ancestors up to depth 0:
  // a text of nested start tags opens one for every tag, and they need no
  // record of their own. While open, an element keeps the depth of the next
  // open element of its name where its child hint goes (nothing looks up its
  // children during the parse); the hint is cleared when it is closed.
  TXMLSymbol* open_ = nullptr;
  size_t depth_ = 0;
  // Declared after the root: given back before the tree is freed.
  OpenNames openNames_;
  std::vector<uint32_t> stops_;  // depths of open elements where an end tag's search stops
  TXMLSymbol* lastStart_ = nullptr;
  size_t textStart_ = 0;
  // 0 outside a section; 2 before its keyword's "["; 3 in its content; above 3
  // inside nested angle brackets. 1 after a "]" that ended the keyword part.
  int sectionDepth_ = 0;
  bool sectionIsCData_ = false;
  bool sectionOwnTexts_ = false;  // the section's texts are not read from the text
  size_t sectionContentStart_ = 0;
};

void XMLParseRun::Push(TXMLSymbol* node, std::string_view name) {
  const uint32_t depth = uint32_t(depth_);
  if (exactNames_) node->childHint_ = uint32_t(openNames_.Exchange(name, int32_t(depth)));
  open_ = node;
  ++depth_;
  if (node->tagFlags_ & (kTagStopSearch | kTagRaw)) stops_.push_back(depth);
}

TXMLSymbol* XMLParseRun::Pop() {
  TXMLSymbol* top = open_;
  --depth_;
  open_ = depth_ ? top->parent_ : nullptr;
  if (exactNames_) {
    // The open names know an element by the name it has.
    openNames_.Exchange(top->Name(), int32_t(top->childHint_));
    top->childHint_ = 0;
  }
  if (!stops_.empty() && stops_.back() == depth_) stops_.pop_back();
  return top;
}

bool XMLParseRun::OpenNamed(std::string_view name, size_t& depth) const {
  // The search goes from the open element outwards and stops after the first
  // element that stops it.
  const size_t stop = stops_.empty() ? 0 : stops_.back();
  if (exactNames_) {
    const int32_t innermost = openNames_.Find(name);
    if (innermost == OpenNames::kNone || size_t(innermost) < stop) return false;
    depth = size_t(innermost);
    return true;
  }
  const TXMLSymbol* node = open_;
  for (size_t i = depth_; i-- > stop; node = node->parent_)
    if (parser_.SameName(name, node->Name())) {
      depth = i;
      return true;
    }
  return false;
}

size_t XMLParseRun::Held() const {
  const size_t nodes =
      nodesInStore_ ? 0 : nodesMade_ * (sizeof(TXMLSymbol) + sizeof(TXMLSymbol::Extras));
  return store_.Allocated() + nodes + ownBytes_ + openNames_.Bytes() +
         stops_.capacity() * sizeof(uint32_t);
}

void XMLParseRun::OwnText(TXMLSymbol& node, TXMLSymbol::TextField field, std::string text) {
  if (!node.FindExtras()) ownBytes_ += sizeof(TXMLSymbol::Extras);
  // A short text lives inside the string itself.
  if (text.size() >= sizeof(std::string)) ownBytes_ += text.capacity() + 1;
  node.SetText(field, std::move(text));
}

// A node not yet in any list that holds the run's store.
TXMLSymbol* XMLParseRun::MakeNode() {
  TXMLSymbol* node;
  if (nodesInStore_) {
    node = new (store_.Allocate(sizeof(TXMLSymbol))) TXMLSymbol();
    node->inStore_ = true;
  } else {
    node = parser_.NewSymbol().release();
  }
  node->SetStore(&store_);
  // References are taken a batch at a time: one atomic step per node would
  // cost more than making the node.
  if (heldAhead_ == 0) {
    store_.Hold(kHoldBatch);
    heldAhead_ = kHoldBatch;
  }
  --heldAhead_;
  ++nodesMade_;
  if (Held() > parser_.MemoryBudget()) overBudget_ = true;
  return node;
}

// Whether the nodes of the next markup (a text node and a tag's, at most)
// fit the budget with the child list they join. A list that grows holds its old and its new copy at
// once, and a long one is half the tree's memory: counted only after the growth, it took a
// stray-tag text past the budget.
bool XMLParseRun::NextMarkupFits() const {
  const TXMLSymbol* parent = Open() ? Open() : root_.get();
  size_t grown = 0;
  if (parent && parent->childCount_ + 2 > parent->ChildCapacity())
    grown = size_t(parent->ChildCapacity()) * 2 * sizeof(TXMLSymbol*);
  const size_t node = sizeof(TXMLSymbol) + (nodesInStore_ ? 0 : sizeof(TXMLSymbol::Extras));
  // The table of open names grows all at once as well, and holds its old
  // room until its new one is filled.
  return Held() + grown + openNames_.GrowthBytes() + 2 * node <= parser_.MemoryBudget();
}

TXMLSymbol* XMLParseRun::NewNode() {
  if (!Open() && root_) {
    if (!(root_->Kind() & kXMLDocument)) {
      std::unique_ptr<TXMLSymbol> document(MakeNode());
      document->kind_ = kXMLDocument;
      document->ReserveChild(&store_);
      document->LinkChild(root_.release());
      root_ = std::move(document);
    }
    Push(root_.get(), {});
  }
  if (!root_) {
    root_.reset(MakeNode());
    return root_.get();
  }
  TXMLSymbol* open = Open();
  open->ReserveChild(&store_);
  TXMLSymbol* node = MakeNode();
  open->LinkChild(node);
  return node;
}

void XMLParseRun::HandleText(size_t from, size_t to) {
  std::string_view raw = text_.substr(from, to - from);
  TXMLSymbol* open = Open();
  const bool rawElement = open && open->TagFlags() == kTagRaw;
  if (!rawElement && parser_.WhitespaceMode() == 0 &&
      !(parser_.Options() & kXMLCollapseWhitespace)) {
    // The usual case, placed without a copy of its own.
    const std::string_view trimmed = TrimBlanks(raw);
    if (trimmed.empty()) return;
    if (open && open->childCount_ == 0) {
      if (open->Content().empty())
        ContentAfterTag(*open, trimmed);
      else
        OwnText(*open, TXMLSymbol::kContentText,
                std::string(open->Content()) + std::string(trimmed));
    } else if (lastStart_ && (lastStart_->tagFlags_ & kTagEmpty) && lastStart_->Content().empty()) {
      ContentAfterTag(*lastStart_, trimmed);
    } else {
      TXMLSymbol* node = NewNode();
      node->kind_ = kXMLText;
      node->shape_ = TXMLSymbol::kShapeText;
      node->endOffset_ = uint32_t(trimmed.data() - text_.data());
      node->Derive(TXMLSymbol::kContentText);
    }
    return;
  }
  std::string text;
  if (!rawElement) {
    const uint8_t mode = parser_.WhitespaceMode();
    if (mode == 0) {
      raw = TrimBlanks(raw);
      text.assign(raw);
    } else if (mode == 1) {
      const std::string_view trimmed = TrimBlanks(raw);
      if (trimmed.empty()) {
        text = " ";
      } else {
        if (IsBlank(raw.front())) text += ' ';
        text += trimmed;
        if (IsBlank(raw.back())) text += ' ';
      }
    } else {
      text.assign(raw);
    }
    if (parser_.Options() & kXMLCollapseWhitespace) text = parser_.CollapseWhitespace(text);
  } else {
    text.assign(raw);
  }
  if (text.empty()) return;
  if (open && open->GetCount() == 0) {
    OwnText(*open, TXMLSymbol::kContentText, std::string(open->Content()) + text);
  } else if (lastStart_ && (lastStart_->TagFlags() & kTagEmpty) && lastStart_->Content().empty()) {
    OwnText(*lastStart_, TXMLSymbol::kContentText, std::move(text));
  } else {
    TXMLSymbol* node = NewNode();
    node->SetKind(kXMLText);
    OwnText(*node, TXMLSymbol::kContentText, std::move(text));
  }
}

// Text right after the start tag of element (nothing between but blanks).
void XMLParseRun::ContentAfterTag(TXMLSymbol& element, std::string_view text) {
  if (element.shape_ != TXMLSymbol::kShapeElement) {
    OwnText(element, TXMLSymbol::kContentText, std::string(text));
    return;
  }
  element.Derive(TXMLSymbol::kContentText);
  assert(element.ParsedText(TXMLSymbol::kContentText).data() == text.data() &&
         element.ParsedText(TXMLSymbol::kContentText).size() == text.size());
}

void XMLParseRun::CloseSection(size_t contentEnd, size_t resume) {
  TXMLSymbol* open = Open();
  if (open->shape_ == TXMLSymbol::kShapeSection && !sectionOwnTexts_) {
    open->endOffset_ = uint32_t(contentEnd);
    open->Derive(TXMLSymbol::kContentText);
    open->Derive(TXMLSymbol::kEndTagText);
    assert(open->Content().data() == text_.data() + std::min(sectionContentStart_, contentEnd));
  } else {
    const size_t start = std::min(sectionContentStart_, contentEnd);
    OwnText(*open, TXMLSymbol::kContentText, std::string(text_.substr(start, contentEnd - start)));
    OwnText(*open, TXMLSymbol::kEndTagText, std::string(text_.substr(contentEnd, 2)));
  }
  open->SetKind(open->Kind() | kXMLClosed);
  Pop();
  lastStart_ = nullptr;
  sectionDepth_ = 0;
  textStart_ = resume;
}

// One character of a "<![" section; the position to go on from.
size_t XMLParseRun::SectionStep(size_t p) {
  const char c = text_[p];
  TXMLSymbol* open = Open();
  if (sectionDepth_ == 2) {
    if (c == '[') {
      const size_t nameStart = size_t(open->Position());  // just after the "<"
      const std::string_view name = text_.substr(nameStart, p + 1 - nameStart);
      // The name runs through this "[": read from the text when it is the
      // first bracket, kept as a text of its own when a "]" in the content
      // brought the section back here.
      sectionOwnTexts_ = open->shape_ != TXMLSymbol::kShapeSection ||
                         text_.find_first_of("[]", nameStart + 2) != p;
      // The open names know the section by its new name from now on.
      Pop();
      if (!sectionOwnTexts_)
        open->Derive(TXMLSymbol::kNameText);
      else
        OwnText(*open, TXMLSymbol::kNameText, std::string(name));
      assert(open->Name() == name);
      Push(open, name);
      sectionIsCData_ = name == kCDataName;
      sectionContentStart_ = p + 1;
      sectionDepth_ = 3;
    } else if (c == ']') {
      sectionDepth_ = 1;
    }
    return p + 1;
  }
  if (sectionDepth_ == 1) {
    if (c == '>') {
      CloseSection(p - 2, p + 1);
    } else if (c == ']') {
      // The section stays open and takes what follows: its text starts here.
      sectionDepth_ = 0;
      textStart_ = p + 1;
    }
    return p + 1;
  }
  if (sectionIsCData_) {
    // Character data ends at the first "]]>", whatever brackets it holds.
    const size_t end = text_.find(kSectionEnd, p);
    if (end == std::string_view::npos) return text_.size();
    CloseSection(end, end + 3);
    return end + 3;
  }
  // Other sections count brackets: any "]" at the content's own depth ends
  // it, so that a single one leaves the section open once the count runs out.
  if (sectionDepth_ == 3 && c == ']') {
    sectionDepth_ = 2;
    return p + 1;
  }
  if (c == '<')
    ++sectionDepth_;
  else if (c == '>' && sectionDepth_ > 3)
    --sectionDepth_;
  return p + 1;
}

size_t XMLParseRun::EndTag(size_t p) {
  const size_t nameStart = p + 2;
  const size_t nameEnd = NameEnd(text_, nameStart, false);
  const std::string_view name = text_.substr(nameStart, nameEnd - nameStart);
  const size_t close = std::min(text_.find('>', nameEnd), text_.size());
  size_t depth = 0;
  TXMLSymbol* closed = nullptr;
  if (OpenNamed(name, depth)) {
    while (depth_ > depth)
      closed = Pop();
    closed->SetKind(closed->Kind() | kXMLClosed);
  } else {
    // A stray end tag: a node of its own under the open element, which stays open.
    closed = NewNode();
    closed->SetKind(kXMLStrayEndTag);
    closed->shape_ = TXMLSymbol::kShapeStray;
  }
  const std::string_view rest = TrimBlanks(text_.substr(nameEnd, close - nameEnd));
  if (closed->shape_ == TXMLSymbol::kShapeElement || closed->shape_ == TXMLSymbol::kShapeStray) {
    // "/" + name, and what follows it, are found in the text again.
    closed->endOffset_ = uint32_t(p + 1);
    closed->Derive(TXMLSymbol::kEndTagText);
    closed->restDerived_ = !rest.empty();
    if (TXMLSymbol::Extras* extras = closed->FindExtras()) extras->endTagRest = {};
  } else {
    OwnText(*closed, TXMLSymbol::kEndTagText, std::string(text_.substr(p + 1, nameEnd - (p + 1))));
    closed->restDerived_ = false;
    closed->FindExtras()->endTagRest = rest;
  }
  return std::min(close + 1, text_.size());
}

size_t XMLParseRun::StartTag(size_t p) {
  const size_t nameStart = p + 1;
  const size_t nameEnd = NameEnd(text_, nameStart, true);
  const std::string_view name = text_.substr(nameStart, nameEnd - nameStart);
  const size_t close = std::min(text_.find('>', nameEnd), text_.size());
  const std::string_view attributes = TrimBlanks(text_.substr(nameEnd, close - nameEnd));
  uint32_t flags = parser_.TagFlags(name, Open(), attributes);
  if ((flags & kTagLeaveSame) && Open() &&
      ((flags & kTagLeaveAny) || parser_.SameName(Open()->Name(), name)))
    Pop();
  TXMLSymbol* node = NewNode();
  node->shape_ = TXMLSymbol::kShapeElement;
  node->position_ = int32_t(p + 1);  // where the name starts
  if (!name.empty()) node->Derive(TXMLSymbol::kNameText);
  if (!attributes.empty()) node->Derive(TXMLSymbol::kAttributeText);
  lastStart_ = node;
  if ((attributes.size() > 1 && attributes.back() == '/') || attributes == "/") flags |= kTagEmpty;
  node->tagFlags_ = flags;
  // An empty element is closed as soon as it is opened.
  if (!(flags & kTagEmpty)) Push(node, name);
  return std::min(close + 1, text_.size());
}

std::unique_ptr<TXMLSymbol> XMLParseRun::Run() {
  const size_t n = text_.size();
  size_t p = 0;
  // The records of the open elements go before the tree does.
  struct Done {
    XMLParseRun& run;
    ~Done() {
      // Elements left open keep a depth as their child hint: a walk to take it
      // back would visit a node of every level again, and a hint is only ever
      // checked against the list before it is used.
      run.open_ = nullptr;
      run.depth_ = 0;
      run.openNames_.Clear();
      std::vector<uint32_t>().swap(run.stops_);
    }
  } done{*this};
  while (p < n) {
    if (overBudget_ || !NextMarkupFits()) {
      overBudget_ = true;
      return nullptr;
    }
    if (sectionDepth_ > 0) {
      p = SectionStep(p);
      continue;
    }
    const void* found = std::memchr(text_.data() + p, '<', n - p);
    if (!found) break;  // text after the last markup is not kept
    p = size_t(static_cast<const char*>(found) - text_.data());
    const std::string_view rest = text_.substr(p);
    const bool comment = rest.size() >= 4 && rest.compare(0, 4, "<!--") == 0;
    const bool section = !comment && rest.size() >= 3 && rest.compare(0, 3, "<![") == 0;
    const bool endTag = rest.size() >= 2 && rest[1] == '/';
    if (!comment && !section && !endTag && Open() && Open()->TagFlags() == kTagRaw) {
      ++p;  // inside a raw element a "<" is text
      continue;
    }
    if (p > textStart_) HandleText(textStart_, p);
    lastStart_ = nullptr;
    if (comment) {
      // A comment ends where its "-->" is; without one it takes the rest of
      // the text, and nothing else is read.
      TXMLSymbol* node = NewNode();
      node->kind_ = kXMLComment;
      node->shape_ = TXMLSymbol::kShapeComment;
      node->position_ = int32_t(p + 1);
      node->Derive(TXMLSymbol::kNameText);
      const size_t end = text_.find("-->", p + 4);
      if (end == std::string_view::npos) return std::move(root_);
      node->endOffset_ = uint32_t(end);
      if (end > p + 4) node->Derive(TXMLSymbol::kAttributeText);
      node->Derive(TXMLSymbol::kEndTagText);  // "--"
      node->kind_ |= kXMLClosed;
      p = textStart_ = end + 3;
    } else if (section) {
      TXMLSymbol* node = NewNode();
      node->kind_ = kXMLSection;
      node->shape_ = TXMLSymbol::kShapeSection;
      node->position_ = int32_t(p + 1);
      Push(node, {});
      sectionDepth_ = 2;
      sectionIsCData_ = false;
      sectionOwnTexts_ = false;
      sectionContentStart_ = p + 3;
      p += 3;
    } else if (endTag) {
      p = textStart_ = EndTag(p);
    } else {
      p = textStart_ = StartTag(p);
    }
  }
  return std::move(root_);
}

std::unique_ptr<TXMLSymbol> TXMLParser::Parse(std::string_view text) {
  overBudget_ = false;
  openNameSteps_ = 0;
  // A text without markup gives no tree: spare it the copy.
  if (text.empty() || !std::memchr(text.data(), '<', text.size())) return nullptr;
  // Positions and the places of texts are 32-bit, whatever the budget.
  if (text.size() > memoryBudget_ || text.size() > size_t(INT32_MAX)) {
    overBudget_ = true;
    return nullptr;
  }
  struct RunReference {
    XMLStore* store;
    ~RunReference() { store->Release(); }
  } reference{new XMLStore(*this, text)};
  XMLParseRun run(*this, *reference.store);
  std::unique_ptr<TXMLSymbol> root = run.Run();
  openNameSteps_ = run.OpenNameSteps();
  if (run.OverBudget()) {
    overBudget_ = true;
    return nullptr;
  }
  if (root && run.AllNodesInStore()) reference.store->SetWholeTree(root.get(), run.NodesMade());
  return root;
}

void TXMLParser::LoadFromString(std::string_view text) {
  Clear();
  if (std::unique_ptr<TXMLSymbol> root = Parse(text)) symbols_.push_back(std::move(root));
}

void TXMLParser::ParseInto(TXMLSymbol& symbol, std::string_view text) {
  if (std::unique_ptr<TXMLSymbol> root = Parse(text)) symbol.AppendChild(std::move(root));
}

TXMLSymbol* TXMLParser::Find(TXMLSymbol* symbol, std::string_view name, std::string_view filter,
                             int depth) const {
  if (!symbol) return nullptr;
  const std::string upperFilter = filter.empty() ? std::string() : platform::AnsiUpperCase(filter);
  const auto matches = [&](const TXMLSymbol* node) {
    return SameName(node->Name(), name) &&
           (upperFilter.empty() ||
            platform::AnsiUpperCase(node->AttributeText()).find(upperFilter) != std::string::npos);
  };
  // FindNext asks this of every sibling and child on its way, most of them
  // leaves or matches at once: those need no stack.
  if (matches(symbol)) return symbol;
  if (depth == 0 || symbol->GetCount() == 0) return nullptr;
  std::vector<std::pair<TXMLSymbol*, int>> stack;
  for (int i = symbol->GetCount(); i-- > 0;)
    stack.emplace_back(symbol->GetChild(i), depth - 1);
  while (!stack.empty()) {
    const auto [node, left] = stack.back();
    stack.pop_back();
    if (matches(node)) return node;
    if (left == 0) continue;
    for (int i = node->GetCount(); i-- > 0;)
      stack.emplace_back(node->GetChild(i), left - 1);
  }
  return nullptr;
}

TXMLSymbol* TXMLParser::FindNext(TXMLSymbol* root, TXMLSymbol* after, std::string_view name,
                                 std::string_view filter, bool enterChildren) const {
  if (!after) return Find(root, name, filter, -1);
  if (enterChildren)
    for (int i = 0; i < after->GetCount(); ++i)
      if (TXMLSymbol* found = Find(after->GetChild(i), name, filter, -1)) return found;
  TXMLSymbol* node = after;
  while (node != root && node->Parent()) {
    TXMLSymbol* parent = node->Parent();
    const int index = parent->IndexOf(node);
    if (index < 0) break;
    for (int i = index + 1; i < parent->GetCount(); ++i)
      if (TXMLSymbol* found = Find(parent->GetChild(i), name, filter, -1)) return found;
    node = parent;
  }
  return nullptr;
}

}  // namespace zelvix::netdata
