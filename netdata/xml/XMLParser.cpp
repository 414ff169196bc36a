#include "netdata/xml/XMLParser.h"

#include <cstring>
#include <stdexcept>

#include "netdata/xml/HTML.h"
#include "platform/text/Ansi.h"

namespace zelvix::netdata {

namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kCommentName = "!--";
constexpr std::string_view kCDataName = "![CDATA[";
constexpr std::string_view kSectionEnd = "]]>";
constexpr size_t kFirstChildren = 4;
constexpr int kNestedFreeing = 200;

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
size_t NameEnd(std::string_view text, size_t from, bool startTag) {
  const size_t n = text.size();
  while (from < n) {
    const char c = text[from];
    if (c == ' ' || c == '>' || c == '\t' || c == '\n' || c == '\r' || (startTag && c == '/'))
      break;
    ++from;
  }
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

// ---- TXMLSymbol ----

// Freeing nests destructors only down to kNestedFreeing levels; below that a
// subtree is freed from a list, so that a deep tree cannot exhaust the stack.
// (Nesting for the usual shallow tree frees in document order without the
// list, which is much kinder to the allocator.)
TXMLSymbol::~TXMLSymbol() {
  static thread_local int nesting = 0;
  if (nesting < kNestedFreeing) {
    ++nesting;
    children_.clear();
    --nesting;
    return;
  }
  std::vector<std::unique_ptr<TXMLSymbol>> pending = std::move(children_);
  while (!pending.empty()) {
    std::unique_ptr<TXMLSymbol> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->children_)
      pending.push_back(std::move(child));
    node->children_.clear();
  }
}

void TXMLSymbol::SetAttributeText(std::string text) {
  attributeText_ = std::move(text);
  attributesParsed_ = false;
}

TXMLSymbol* TXMLSymbol::GetChild(int index) const {
  if (index < 0 || size_t(index) >= children_.size())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return children_[size_t(index)].get();
}

void TXMLSymbol::ClearChildren() {
  children_.clear();
}

TXMLSymbol* TXMLSymbol::AppendChild(std::unique_ptr<TXMLSymbol> child) {
  child->parent_ = this;
  // Listing elements have a handful of children: one allocation instead of three.
  if (children_.empty()) children_.reserve(kFirstChildren);
  children_.push_back(std::move(child));
  return children_.back().get();
}

int TXMLSymbol::IndexOf(const TXMLSymbol* child) const {
  const size_t count = children_.size();
  if (childHint_ < count && children_[childHint_].get() == child) return int(childHint_);
  if (childHint_ + 1 < count && children_[childHint_ + 1].get() == child) {
    ++childHint_;
    return int(childHint_);
  }
  for (size_t i = 0; i < count; ++i)
    if (children_[i].get() == child) {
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
  std::unique_ptr<TXMLSymbol> self = std::move(parent->children_[size_t(index)]);
  parent->children_.erase(parent->children_.begin() + index);
  parent_ = nullptr;
  return self;
}

void TXMLSymbol::SetParent(TXMLSymbol& newParent) {
  if (parent_ == &newParent) return;
  if (std::unique_ptr<TXMLSymbol> self = Detach()) newParent.AppendChild(std::move(self));
}

std::string TXMLSymbol::GetContent() const {
  return DecodeXMLEntities(content_);
}

std::string TXMLSymbol::GetText(bool withChildren) const {
  if (!withChildren) return GetContent();
  std::string text;
  std::vector<const TXMLSymbol*> stack{this};
  while (!stack.empty()) {
    const TXMLSymbol* node = stack.back();
    stack.pop_back();
    text += DecodeXMLEntities(node->content_);
    for (size_t i = node->children_.size(); i-- > 0;)
      stack.push_back(node->children_[i].get());
  }
  return text;
}

void TXMLSymbol::ParseAttributes() const {
  attributes_.clear();
  words_.clear();
  attributesParsed_ = true;
  const std::string_view text = attributeText_;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && IsBlank(text[i]))
      ++i;
    if (i >= n) break;
    const size_t wordStart = i;
    while (i < n && text[i] != '=' && !IsBlank(text[i]))
      ++i;
    const std::string_view word = text.substr(wordStart, i - wordStart);
    if (word.empty()) {
      // A "=" with a blank before it: the pair is broken and its parts are words.
      while (i < n && !IsBlank(text[i]))
        ++i;
      words_.emplace_back(text.substr(wordStart, i - wordStart));
      continue;
    }
    if (i >= n || text[i] != '=') {
      if (word.front() != '/') words_.emplace_back(word);
      continue;
    }
    ++i;
    const char quote = i < n && (text[i] == '"' || text[i] == '\'') ? text[i] : '\0';
    bool inside = false;
    std::string value;
    while (i < n) {
      const char c = text[i];
      if (quote && c == quote) {
        if (inside && i + 1 < n && text[i + 1] == quote) {
          value += quote;
          i += 2;
          continue;
        }
        inside = !inside;
        ++i;
        continue;
      }
      if (!inside && IsBlank(c)) break;
      if (inside || !quote) value += c;
      ++i;
    }
    std::string decoded = DecodeXMLEntities(value);
    auto same = attributes_.begin();
    while (same != attributes_.end() && !platform::AnsiSameText(same->first, word))
      ++same;
    if (decoded.empty()) {
      if (same != attributes_.end()) attributes_.erase(same);
    } else if (same != attributes_.end()) {
      same->second = std::move(decoded);
    } else {
      attributes_.emplace_back(std::string(word), std::move(decoded));
    }
  }
}

const std::vector<std::pair<std::string, std::string>>& TXMLSymbol::Attributes() const {
  if (!attributesParsed_) ParseAttributes();
  return attributes_;
}

const std::vector<std::string>& TXMLSymbol::Words() const {
  if (!attributesParsed_) ParseAttributes();
  return words_;
}

std::string TXMLSymbol::GetAttribute(std::string_view name) const {
  for (const auto& [key, value] : Attributes())
    if (platform::AnsiSameText(key, name)) return value;
  return {};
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
    if (!(node->tagFlags_ & kTagEmpty) && node->endTag_.empty() && !node->name_.empty()) {
      node->endTag_ = EndTagOf(node->name_);
      node->kind_ |= kXMLClosed | kXMLEndTagAdded;
      changed = true;
    }
    if (node->content_.find_first_of("<>") != std::string::npos) {
      std::string escaped;
      for (char c : node->content_) {
        if (c == '<')
          escaped += "&lt;";
        else if (c == '>')
          escaped += "&gt;";
        else
          escaped += c;
      }
      node->content_ = std::move(escaped);
      changed = true;
    }
    node->kind_ |= kXMLContentEscaped;
    if (changed) ++changes;
    auto& children = node->children_;
    for (auto it = children.begin(); it != children.end();) {
      if ((*it)->kind_ & kXMLStrayEndTag) {
        it = children.erase(it);
        ++changes;
      } else {
        ++it;
      }
    }
    for (size_t i = children.size(); i-- > 0;)
      stack.push_back(children[i].get());
  }
  return changes;
}

void TXMLSymbol::CopyFields(const TXMLSymbol& source) {
  tagFlags_ = source.tagFlags_;
  kind_ = source.kind_;
  position_ = source.position_;
  name_ = source.name_;
  attributeText_ = source.attributeText_;
  attributesParsed_ = false;
  content_ = source.content_;
  endTag_ = source.endTag_;
  endTagRest_ = source.endTagRest_;
}

void TXMLSymbol::Assign(const TXMLSymbol& source) {
  if (&source == this) return;
  CopyFields(source);
  ClearChildren();
  std::vector<std::pair<const TXMLSymbol*, TXMLSymbol*>> stack{{&source, this}};
  while (!stack.empty()) {
    const auto [from, to] = stack.back();
    stack.pop_back();
    for (const auto& child : from->children_) {
      std::unique_ptr<TXMLSymbol> copy = child->owner_ ? child->owner_->NewSymbol() : PlainSymbol();
      copy->CopyFields(*child);
      stack.emplace_back(child.get(), to->AppendChild(std::move(copy)));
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

namespace {

class XMLWriter {
 public:
  explicit XMLWriter(const TXMLParser* parser) : parser_(parser) {}

  // Writes the start of symbol; false when that was all of it.
  bool Open(const TXMLSymbol& symbol) {
    const std::string& name = symbol.Name();
    if (name.empty() && !(symbol.Kind() & kXMLSection)) {
      out += symbol.Content();
      return true;
    }
    if (symbol.Kind() & kXMLSection) {
      // Written as it was read: "<![CDATA[" + content + "]]>".
      out += '<';
      out += name.empty() ? std::string_view("![") : std::string_view(name);
      out += symbol.Content();
      return true;
    }
    const bool comment = symbol.Kind() & kXMLComment;
    out += '<';
    out += name;
    const uint32_t flags =
        parser_ ? parser_->TagFlags(name, symbol.Parent(), symbol.AttributeText()) : 0;
    if (!symbol.AttributeText().empty()) {
      if (!comment) out += ' ';
      out += symbol.AttributeText();
    }
    const std::string& endTag = symbol.EndTag();
    const bool endTagIsName =
        endTag == "/" || (endTag.size() == name.size() + 1 && endTag[0] == '/' &&
                          endTag.compare(1, std::string::npos, name) == 0);
    if (symbol.Content().empty() && symbol.GetCount() == 0 && endTagIsName &&
        !(parser_ && (parser_->Options() & kXMLNeverShortForm)) && !(flags & kTagNeverShort)) {
      out += " />";
      LineBreak(symbol);
      return false;
    }
    if (!comment) out += '>';
    out += symbol.Content();
    return true;
  }

  void Close(const TXMLSymbol& symbol) {
    if (symbol.Kind() & kXMLSection) {
      if (!symbol.EndTag().empty()) {
        out += symbol.EndTag();
        out += '>';
      }
      LineBreak(symbol);
      return;
    }
    if (!symbol.EndTag().empty()) {
      if (!(symbol.Kind() & kXMLComment)) out += '<';
      out += symbol.EndTag();
      if (!symbol.EndTagRest().empty()) {
        out += ' ';
        out += symbol.EndTagRest();
      }
      out += '>';
      LineBreak(symbol);
    } else if (!symbol.Name().empty()) {
      LineBreak(symbol);
    }
  }

  std::string out;

 private:
  void LineBreak(const TXMLSymbol& symbol) {
    if (!(symbol.Kind() & kXMLNoLineBreak) && !(parser_ && (parser_->Options() & kXMLNoLineBreaks)))
      out += kLineBreak;
  }

  const TXMLParser* parser_;
};

}  // namespace

std::string WriteSymbolXML(const TXMLSymbol& symbol, const TXMLParser* parser, bool withChildren) {
  XMLWriter writer(parser);
  if (!writer.Open(symbol)) return std::move(writer.out);
  if (withChildren) {
    struct Frame {
      const TXMLSymbol* node;
      int next;
    };
    std::vector<Frame> stack{{&symbol, 0}};
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.node->GetCount()) {
        const TXMLSymbol* child = top.node->GetChild(top.next++);
        if (writer.Open(*child)) stack.push_back({child, 0});
        continue;
      }
      const TXMLSymbol* done = top.node;
      stack.pop_back();
      if (done != &symbol) writer.Close(*done);
    }
  }
  writer.Close(symbol);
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
  symbol->owner_ = this;
  return symbol;
}

TXMLSymbol* TXMLParser::AddSymbol(TXMLSymbol* parent, std::string_view name) {
  std::unique_ptr<TXMLSymbol> symbol = NewSymbol();
  symbol->name_ = std::string(name);
  if (!name.empty() && static_cast<unsigned char>(name.front()) > 64 && name.back() != '/')
    symbol->endTag_ = EndTagOf(symbol->name_);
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

// One pass of the parser over a text: the open element, the root, the last
// start tag and where pending text began.
class XMLParseRun {
 public:
  XMLParseRun(TXMLParser& parser, std::string_view text) : parser_(parser), text_(text) {}

  std::unique_ptr<TXMLSymbol> Run();

 private:
  TXMLSymbol* NewNode();
  void HandleText(size_t from, size_t to);
  void CloseSection(size_t contentEnd, size_t endTagStart, size_t resume);
  size_t SectionStep(size_t p);
  size_t EndTag(size_t p);
  size_t StartTag(size_t p);

  TXMLParser& parser_;
  std::string_view text_;
  TXMLSymbol* open_ = nullptr;
  std::unique_ptr<TXMLSymbol> root_;
  TXMLSymbol* lastStart_ = nullptr;
  size_t textStart_ = 0;
  // 0 outside a section; 2 before its keyword's "["; 3 in its content; above 3
  // inside nested angle brackets. 1 after a "]" that ended the keyword part.
  int sectionDepth_ = 0;
  bool sectionIsCData_ = false;
  size_t sectionContentStart_ = 0;
};

TXMLSymbol* XMLParseRun::NewNode() {
  if (!open_ && root_) {
    if (!(root_->Kind() & kXMLDocument)) {
      std::unique_ptr<TXMLSymbol> document = parser_.NewSymbol();
      document->SetKind(kXMLDocument);
      document->AppendChild(std::move(root_));
      root_ = std::move(document);
    }
    open_ = root_.get();
  }
  std::unique_ptr<TXMLSymbol> node = parser_.NewSymbol();
  if (!root_) {
    root_ = std::move(node);
    return root_.get();
  }
  return open_->AppendChild(std::move(node));
}

void XMLParseRun::HandleText(size_t from, size_t to) {
  std::string_view raw = text_.substr(from, to - from);
  const bool rawElement = open_ && open_->TagFlags() == kTagRaw;
  if (!rawElement && parser_.WhitespaceMode() == 0 &&
      !(parser_.Options() & kXMLCollapseWhitespace)) {
    // The usual case, placed without a copy of its own.
    const std::string_view trimmed = TrimBlanks(raw);
    if (trimmed.empty()) return;
    if (open_ && open_->children_.empty()) {
      open_->content_.append(trimmed);
    } else if (lastStart_ && (lastStart_->tagFlags_ & kTagEmpty) && lastStart_->content_.empty()) {
      lastStart_->content_.assign(trimmed);
    } else {
      TXMLSymbol* node = NewNode();
      node->kind_ = kXMLText;
      node->content_.assign(trimmed);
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
  if (open_ && open_->GetCount() == 0) {
    open_->SetContent(open_->Content() + text);
  } else if (lastStart_ && (lastStart_->TagFlags() & kTagEmpty) && lastStart_->Content().empty()) {
    lastStart_->SetContent(std::move(text));
  } else {
    TXMLSymbol* node = NewNode();
    node->SetKind(kXMLText);
    node->SetContent(std::move(text));
  }
}

void XMLParseRun::CloseSection(size_t contentEnd, size_t endTagStart, size_t resume) {
  const size_t start = std::min(sectionContentStart_, contentEnd);
  open_->SetContent(std::string(text_.substr(start, contentEnd - start)));
  open_->SetEndTag(std::string(text_.substr(endTagStart, 2)));
  open_->SetKind(open_->Kind() | kXMLClosed);
  open_ = open_->Parent();
  lastStart_ = nullptr;
  sectionDepth_ = 0;
  textStart_ = resume;
}

// One character of a "<![" section; the position to go on from.
size_t XMLParseRun::SectionStep(size_t p) {
  const char c = text_[p];
  if (sectionDepth_ == 2) {
    if (c == '[') {
      const size_t nameStart = size_t(open_->Position());  // just after the "<"
      open_->SetName(std::string(text_.substr(nameStart, p + 1 - nameStart)));
      sectionIsCData_ = open_->Name() == kCDataName;
      sectionContentStart_ = p + 1;
      sectionDepth_ = 3;
    } else if (c == ']') {
      sectionDepth_ = 1;
    }
    return p + 1;
  }
  if (sectionDepth_ == 1) {
    if (c == '>')
      CloseSection(p - 2, p - 2, p + 1);
    else if (c == ']')
      sectionDepth_ = 0;  // the section stays open and takes what follows
    return p + 1;
  }
  if (sectionIsCData_) {
    // Character data ends at the first "]]>", whatever brackets it holds.
    const size_t end = text_.find(kSectionEnd, p);
    if (end == std::string_view::npos) return text_.size();
    CloseSection(end, end, end + 3);
    return end + 3;
  }
  if (sectionDepth_ == 3 && c == ']' && text_.compare(p, 3, kSectionEnd) == 0) {
    CloseSection(p, p, p + 3);
    return p + 3;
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
  TXMLSymbol* match = nullptr;
  for (TXMLSymbol* node = open_; node; node = node->Parent()) {
    if (parser_.SameName(name, node->Name())) {
      match = node;
      break;
    }
    if (node->TagFlags() & (kTagStopSearch | kTagRaw)) break;
  }
  if (match) {
    match->SetKind(match->Kind() | kXMLClosed);
    open_ = match;
  } else {
    open_ = NewNode();
    open_->SetKind(kXMLStrayEndTag);
  }
  open_->SetEndTag(EndTagOf(name));
  open_->endTagRest_ = std::string(TrimBlanks(text_.substr(nameEnd, close - nameEnd)));
  open_ = open_->Parent();
  return std::min(close + 1, text_.size());
}

size_t XMLParseRun::StartTag(size_t p) {
  const size_t nameStart = p + 1;
  const size_t nameEnd = NameEnd(text_, nameStart, true);
  const std::string_view name = text_.substr(nameStart, nameEnd - nameStart);
  const size_t close = std::min(text_.find('>', nameEnd), text_.size());
  const std::string_view attributes = TrimBlanks(text_.substr(nameEnd, close - nameEnd));
  uint32_t flags = parser_.TagFlags(name, open_, attributes);
  if ((flags & kTagLeaveSame) && open_ &&
      ((flags & kTagLeaveAny) || parser_.SameName(open_->Name(), name)))
    open_ = open_->Parent();
  TXMLSymbol* node = NewNode();
  node->name_ = std::string(name);
  node->position_ = int32_t(p + 1);
  node->attributeText_ = std::string(attributes);
  open_ = lastStart_ = node;
  if ((attributes.size() > 1 && attributes.back() == '/') || attributes == "/") flags |= kTagEmpty;
  node->tagFlags_ = flags;
  if (flags & kTagEmpty) open_ = open_->Parent();
  return std::min(close + 1, text_.size());
}

std::unique_ptr<TXMLSymbol> XMLParseRun::Run() {
  const size_t n = text_.size();
  size_t p = 0;
  while (p < n) {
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
    if (!comment && !section && !endTag && open_ && open_->TagFlags() == kTagRaw) {
      ++p;  // inside a raw element a "<" is text
      continue;
    }
    if (p > textStart_) HandleText(textStart_, p);
    lastStart_ = nullptr;
    if (comment) {
      TXMLSymbol* node = NewNode();
      node->kind_ = kXMLComment;
      node->name_ = std::string(kCommentName);
      node->position_ = int32_t(p + 1);
      open_ = node;
      const size_t end = text_.find("-->", p + 4);
      if (end == std::string_view::npos) return std::move(root_);
      node->attributeText_ = std::string(text_.substr(p + 4, end - (p + 4)));
      node->endTag_ = "--";
      node->kind_ |= kXMLClosed;
      open_ = node->Parent();
      p = textStart_ = end + 3;
    } else if (section) {
      TXMLSymbol* node = NewNode();
      node->kind_ = kXMLSection;
      node->position_ = int32_t(p + 1);
      open_ = node;
      sectionDepth_ = 2;
      sectionIsCData_ = false;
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
  return XMLParseRun(*this, text).Run();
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
  std::vector<std::pair<TXMLSymbol*, int>> stack{{symbol, depth}};
  while (!stack.empty()) {
    const auto [node, left] = stack.back();
    stack.pop_back();
    if (SameName(node->Name(), name) &&
        (upperFilter.empty() ||
         platform::AnsiUpperCase(node->AttributeText()).find(upperFilter) != std::string::npos))
      return node;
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
