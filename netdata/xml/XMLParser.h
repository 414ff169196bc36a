// A tolerant XML and HTML reader: one pass over an 8-bit text builds a tree of
// TXMLSymbol nodes whatever the text holds (unbalanced, stray or unknown
// markup lands in the tree as well as it can), the tree is searched by element
// name, and written back as text. Nothing is validated and parsing never
// fails: a text without markup gives no tree.
//
// Content and attribute texts are kept raw; GetContent, GetText and
// GetAttribute decode references. The nodes of one parse live in blocks of
// that parse, and their texts are views into its copy of the parsed text
// until a setter gives them texts of their own; the blocks and the copy go
// with the last node of the parse, wherever it was moved. Element names
// compare with case, attribute names without. Every walk over a tree
// (writing, searching, text, copying) runs on an explicit stack and freeing
// nests only a bounded number of levels, so a document nested a hundred
// thousand deep is handled like a flat one.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvix::netdata {

class TXMLParser;
class XMLParseRun;
class XMLStore;
class XMLWriter;

// Bits of TXMLSymbol::Kind.
inline constexpr uint32_t kXMLComment = 0x01;
inline constexpr uint32_t kXMLClosed = 0x02;
inline constexpr uint32_t kXMLText = 0x04;
inline constexpr uint32_t kXMLDocument = 0x08;
inline constexpr uint32_t kXMLEndTagAdded = 0x10;
inline constexpr uint32_t kXMLContentEscaped = 0x20;
inline constexpr uint32_t kXMLStrayEndTag = 0x40;
inline constexpr uint32_t kXMLNoLineBreak = 0x80;
inline constexpr uint32_t kXMLSection = 0x100;

// Bits of the tag flags that TXMLParser::TagFlags gives a start tag.
inline constexpr uint32_t kTagEmpty = 0x01;       // closed at once, never has children
inline constexpr uint32_t kTagLeaveSame = 0x02;   // leaves an open element of the same name
inline constexpr uint32_t kTagStopSearch = 0x04;  // an end tag's search stops here
inline constexpr uint32_t kTagRaw = 0x08;         // no markup inside but end tags
inline constexpr uint32_t kTagLeaveAny = 0x10;    // with kTagLeaveSame: whatever the name
inline constexpr uint32_t kTagNeverShort = 0x20;  // never written as "<x />"

// What one parse may hold unless its parser allows more: a tree that would
// need more (a hostile text of nested or stray tags) gives none.
inline constexpr size_t kDefaultXMLMemoryBudget = size_t(1) << 30;

// Bits of TXMLParser::Options.
inline constexpr uint8_t kXMLCollapseWhitespace = 0x01;
inline constexpr uint8_t kXMLNoLineBreaks = 0x02;
inline constexpr uint8_t kXMLNbspAsBlank = 0x04;
inline constexpr uint8_t kXMLNeverShortForm = 0x08;

class TXMLSymbol {
 public:
  TXMLSymbol();
  virtual ~TXMLSymbol();
  // A node of a parse lives in that parse's blocks and keeps them alive; the
  // destructor alone cannot tell where its memory came from.
  void operator delete(TXMLSymbol* symbol, std::destroying_delete_t);
  TXMLSymbol(const TXMLSymbol&) = delete;
  TXMLSymbol& operator=(const TXMLSymbol&) = delete;

  TXMLParser* Owner() const;
  TXMLSymbol* Parent() const { return parent_; }
  uint32_t TagFlags() const { return tagFlags_; }
  uint32_t Kind() const { return kind_; }
  int32_t Position() const { return position_; }
  // The texts stay valid until the node is freed or the text is set again.
  std::string_view Name() const { return Text(kNameText); }
  std::string_view AttributeText() const { return Text(kAttributeText); }
  std::string_view Content() const { return Text(kContentText); }
  std::string_view EndTag() const { return Text(kEndTagText); }
  std::string_view EndTagRest() const;

  void SetTagFlags(uint32_t flags) { tagFlags_ = uint8_t(flags); }
  void SetKind(uint32_t kind) { kind_ = uint16_t(kind); }
  void SetName(std::string name);
  void SetAttributeText(std::string text);
  void SetContent(std::string content);
  void SetEndTag(std::string endTag);

  int GetCount() const { return int(childCount_); }
  // Raises std::out_of_range for an index outside the children.
  TXMLSymbol* GetChild(int index) const;
  void ClearChildren();
  // Appends child (taking it over) and returns it.
  TXMLSymbol* AppendChild(std::unique_ptr<TXMLSymbol> child);
  // Takes the node out of its parent's children and hands it over; null when
  // it has no parent.
  std::unique_ptr<TXMLSymbol> Detach();
  // Moves a node that has a parent under newParent (appended last).
  void SetParent(TXMLSymbol& newParent);

  // The content with references decoded.
  std::string GetContent() const;
  // GetContent, followed with children by every descendant's in document order.
  std::string GetText(bool withChildren) const;
  // The attribute's decoded value, "" when absent; the name matches without
  // regard to case.
  std::string GetAttribute(std::string_view name) const;
  // Name and value pairs, and the words without "=" of the attribute text.
  const std::vector<std::pair<std::string, std::string>>& Attributes() const;
  const std::vector<std::string>& Words() const;
  std::string AsXML() const;

  // Gives every element without an end tag one, escapes "<" and ">" in the
  // content and drops stray end tags; the number of changes.
  int Normalize();
  // Copies every field but the attribute lists, and the children as copies.
  virtual void Assign(const TXMLSymbol& source);

 private:
  friend class TXMLParser;
  friend class XMLParseRun;
  friend class XMLWriter;
  // A listing makes a hundred thousand nodes and a hostile text one for every
  // few bytes, so they are kept small. A node of a parse keeps no places of
  // its texts but its position and one offset: the texts are found again in
  // the parse's copy of the text from where the node's markup stands, which
  // its shape tells. The store, or once a node needs them its extras (texts
  // of its own, parsed attributes, the rest of an end tag, the owner of a node
  // outside a parse), share one pointer; a single child needs no list.
  enum TextField { kNameText, kAttributeText, kContentText, kEndTagText, kTextFields };
  // What markup of the parsed text made the node.
  enum Shape : uint8_t {
    kShapeNone,
    kShapeElement,
    kShapeComment,
    kShapeSection,
    kShapeText,
    kShapeStray
  };
  struct Extras;

  std::string_view Text(TextField field) const;
  // Every field's text, at less cost than one at a time.
  void Texts(std::string_view (&texts)[kTextFields]) const;
  // The field's text, found in the parsed text.
  std::string_view ParsedText(TextField field) const;
  // The field's text from now on is the one its shape finds in the parsed text.
  void Derive(TextField field) {
    derived_ = uint8_t(derived_ | (1u << field));
    ownTexts_ = uint8_t(ownTexts_ & ~(1u << field));
  }
  void SetText(TextField field, std::string text);
  XMLStore* Store() const;
  void SetStore(XMLStore* store);
  Extras* FindExtras() const {
    return (link_ & 1) ? reinterpret_cast<Extras*>(link_ & ~uintptr_t(1)) : nullptr;
  }
  Extras& GetExtras() const;
  void ParseAttributes() const;
  void CopyFields(const TXMLSymbol& source);
  TXMLSymbol* const* ChildList() const { return listed_ ? children_.many : &children_.one; }
  TXMLSymbol** ChildList() { return listed_ ? children_.many : &children_.one; }
  // The index of child among the children, -1 when it is not one of them.
  int IndexOf(const TXMLSymbol* child) const;
  // The child list's room: lists grow from two entries by doubling, so the
  // smallest power of two that holds the children never exceeds it.
  uint32_t ChildCapacity() const;
  // Room for one more child, in store's blocks when given.
  void ReserveChild(XMLStore* store);
  // Appends child, which this node owns from now on; room is reserved.
  void LinkChild(TXMLSymbol* child);
  void RemoveChildAt(uint32_t index);
  void FreeChildren();
  void FreeChildList();

  TXMLSymbol* parent_ = nullptr;
  union Children {
    TXMLSymbol* one;    // the only child, without a list
    TXMLSymbol** many;  // with listed_
  } children_{nullptr};
  mutable uintptr_t link_ = 0;  // XMLStore*, or Extras* with bit 0 set
  int32_t position_ = 0;
  uint32_t childCount_ = 0;
  uint32_t endOffset_ = 0;                // where the end tag, or a text node's text, stands
  mutable uint32_t childHint_ = 0;        // where the last child lookup found its node
  uint16_t kind_ = 0;                     // every kind bit defined above fits
  uint8_t tagFlags_ = 0;                  // and so does every tag flag
  uint8_t ownTexts_ : 4 = 0;              // a bit per field whose text is in the extras
  uint8_t inStore_ : 1 = false;           // the node's memory is in the store's blocks
  uint8_t childListInStore_ : 1 = false;  // so is the child list's
  uint8_t listed_ : 1 = false;            // the children are in a list
  uint8_t derived_ : 4 = 0;               // a bit per field whose text is found in the parsed text
  uint8_t shape_ : 3 = kShapeNone;
  uint8_t restDerived_ : 1 = false;  // the end tag's rest is found after it in the parsed text
};

// A copy of source and its subtree, made by source's owner when it has one:
// handed to the caller, or appended to newParent.
std::unique_ptr<TXMLSymbol> CloneSymbol(const TXMLSymbol& source);
TXMLSymbol* CloneSymbol(const TXMLSymbol& source, TXMLSymbol& newParent);
// The text of symbol (and its descendants when withChildren); parser, when
// given, supplies the tag flags and options.
std::string WriteSymbolXML(const TXMLSymbol& symbol, const TXMLParser* parser, bool withChildren);

class TXMLParser {
 public:
  using SymbolClass = std::unique_ptr<TXMLSymbol> (*)();

  TXMLParser();
  virtual ~TXMLParser();
  TXMLParser(const TXMLParser&) = delete;
  TXMLParser& operator=(const TXMLParser&) = delete;

  uint8_t Options() const { return options_; }
  void SetOptions(uint8_t options) { options_ = options; }
  uint8_t WhitespaceMode() const { return whitespaceMode_; }
  void SetWhitespaceMode(uint8_t mode) { whitespaceMode_ = mode; }
  void SetSymbolClass(SymbolClass symbolClass) { symbolClass_ = symbolClass; }

  void Clear();
  int GetCount() const { return int(symbols_.size()); }
  TXMLSymbol* GetSymbol(int index) const;  // raises std::out_of_range

  // A node of the symbol class owned by this parser, not yet in any list.
  virtual std::unique_ptr<TXMLSymbol> NewSymbol();
  // A node named name under parent, or in the top-level list when parent is
  // null; it gets the end tag "/" + name when the name looks like an element's.
  TXMLSymbol* AddSymbol(TXMLSymbol* parent, std::string_view name);
  // Frees symbol, from the top-level list or its parent's children.
  void RemoveSymbol(TXMLSymbol* symbol);

  // The tree of text, or null when it holds no markup or its tree would
  // need more memory than the budget (OverBudget tells which).
  std::unique_ptr<TXMLSymbol> Parse(std::string_view text);
  // Bytes one parse may hold: the text's copy, the nodes and their lists.
  size_t MemoryBudget() const { return memoryBudget_; }
  void SetMemoryBudget(size_t bytes) { memoryBudget_ = bytes; }
  // The last parse gave up at the budget; the text gave no tree.
  bool OverBudget() const { return overBudget_; }
  // The work the last parse spent finding open elements by name for its end
  // tags (slots and names looked at): it follows the number of tags, not
  // the names they carry. For tests and benchmarks.
  uint64_t OpenNameSteps() const { return openNameSteps_; }
  // Clear, then the parsed root as the only top-level symbol.
  void LoadFromString(std::string_view text);
  void ParseInto(TXMLSymbol& symbol, std::string_view text);

  virtual uint32_t TagFlags(std::string_view name, const TXMLSymbol* parent,
                            std::string_view attributeText) const;
  virtual bool SameName(std::string_view a, std::string_view b) const { return a == b; }
  std::string CollapseWhitespace(std::string_view text) const;
  std::string SymbolText(const TXMLSymbol& symbol, bool withChildren) const;
  std::string AsXML() const;

  // The first node at or below symbol (pre-order, depth levels down; -1 for
  // no limit) named name whose attribute text holds filter (case ignored).
  TXMLSymbol* Find(TXMLSymbol* symbol, std::string_view name, std::string_view filter,
                   int depth) const;
  // The next such node after after, in document order, without leaving root.
  TXMLSymbol* FindNext(TXMLSymbol* root, TXMLSymbol* after, std::string_view name,
                       std::string_view filter, bool enterChildren) const;

 private:
  friend class XMLParseRun;

  std::vector<std::unique_ptr<TXMLSymbol>> symbols_;
  uint8_t options_ = 0;
  uint8_t whitespaceMode_ = 0;
  bool overBudget_ = false;
  uint64_t openNameSteps_ = 0;
  size_t memoryBudget_ = kDefaultXMLMemoryBudget;
  SymbolClass symbolClass_;
};

}  // namespace zelvix::netdata
