#include "platform/registry/RegDocument.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "platform/text/Ansi.h"

namespace zelvix::platform::regfile {

namespace {

constexpr std::string_view kFileHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr char kCommentMark = ';';
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kDwordPrefix = "dword:";
constexpr std::string_view kHexPrefix = "hex";
constexpr uint32_t kTypeString = 1;
constexpr uint32_t kTypeExpandString = 2;
constexpr uint32_t kTypeBinary = 3;
constexpr uint32_t kTypeDword = 4;
constexpr size_t kMaxTypeDigits = 8;
// The export wraps hex data so that no line is longer than this, counting the
// "\" that marks a continued line.
constexpr size_t kHexLineLimit = 80;
constexpr std::string_view kHexIndent = "  ";

// The physical lines of a text, without their CR LF or LF.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  size_t LineNumber() const { return lineNumber_; }
  std::string_view Next() {
    const size_t end = std::min(text_.find('\n', pos_), text_.size());
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t lineNumber_ = 0;
};

// Reads one value line; every read checks what remains.
class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Take(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }
  std::string_view Rest() const { return AtEnd() ? std::string_view() : text_.substr(pos_); }

  // A quoted text with "\\" and "\"" escapes; false when it is not closed or
  // holds another escape.
  bool TakeQuoted(std::string& out) {
    if (!Take('"')) return false;
    while (!AtEnd()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (AtEnd()) return false;
        char escaped = text_[pos_++];
        if (escaped != '\\' && escaped != '"') return false;
        c = escaped;
      }
      out += c;
    }
    return false;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AnsiSameText(text.substr(0, prefix.size()), prefix);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexNumber(std::string_view text, size_t maxDigits, uint32_t& value) {
  if (text.empty() || text.size() > maxDigits) return false;
  value = 0;
  for (char c : text) {
    int digit = HexDigitValue(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return true;
}

// "aa,bb,..." (blanks allowed around each pair, a comma after the last one
// too, as hand-edited files have it); an empty list is no bytes.
bool ParseHexBytes(std::string_view text, std::string& bytes) {
  text = TrimView(text);
  if (text.empty()) return true;
  while (true) {
    const size_t comma = text.find(',');
    uint32_t value = 0;
    if (!ParseHexNumber(TrimView(text.substr(0, comma)), 2, value)) return false;
    bytes += static_cast<char>(value);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
    if (TrimView(text).empty()) return true;
  }
}

bool IsCommentLine(std::string_view trimmedLine) {
  return !trimmedLine.empty() && trimmedLine.front() == kCommentMark;
}

// text up to a ";" comment, trimmed; the comment, from its ";", goes to
// comment. Only for data that holds no ";" of its own (numbers, hex).
std::string_view CutComment(std::string_view text, std::string& comment) {
  const size_t mark = text.find(kCommentMark);
  if (mark == std::string_view::npos) return TrimView(text);
  comment = Trim(text.substr(mark));
  return TrimView(text.substr(0, mark));
}

// UTF-16LE bytes (after their byte-order mark) as UTF-8; false for an odd
// number of bytes.
bool Utf16LeToUtf8(std::string_view bytes, std::string& utf8) {
  if (bytes.size() % 2 != 0) return false;
  std::u16string wide;
  wide.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
  utf8 = WideToUtf8(wide);
  return true;
}

// UTF-8 from the file to ANSI; false when the text would not come back the
// same, so that a rewrite cannot change it.
bool Utf8ToAnsiExact(std::string_view utf8, std::string& ansi) {
  ansi = Utf8ToAnsi(utf8);
  return AnsiToUtf8(ansi) == utf8;
}

// UTF-16LE bytes, with or without the terminating zero, to ANSI.
bool Utf16BytesToAnsiExact(std::string_view bytes, std::string& ansi) {
  if (bytes.size() % 2 != 0) return false;
  std::u16string wide;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
  if (!wide.empty() && wide.back() == u'\0') wide.pop_back();
  ansi = WideToAnsi(wide);
  return AnsiToWide(ansi) == wide;
}

std::string AnsiToUtf16Bytes(std::string_view ansi) {
  std::string bytes;
  for (char16_t c : AnsiToWide(ansi)) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  bytes.append(2, '\0');
  return bytes;
}

// The data part of a value line (after "="), without any comment unless it
// is a text; an empty result is success.
std::string ParseValueData(std::string_view data, RegValue& value) {
  TextCursor cursor(data);
  if (cursor.Peek() == '"') {
    std::string utf8;
    const bool closed = cursor.TakeQuoted(utf8);
    const std::string_view rest = TrimView(cursor.Rest());
    if (!closed || !(rest.empty() || IsCommentLine(rest)))
      return "a text value that is not closed or holds an unknown escape";
    value.comment = rest;
    if (!Utf8ToAnsiExact(utf8, value.data)) return "a text that is not Windows-1252 UTF-8";
    value.type = kTypeString;
    return {};
  }
  if (StartsWithNoCase(data, kDwordPrefix)) {
    uint32_t number = 0;
    if (!ParseHexNumber(TrimView(data.substr(kDwordPrefix.size())), kMaxTypeDigits, number))
      return "a dword value that is not 1 to 8 hexadecimal digits";
    value.type = kTypeDword;
    value.data = DwordBytes(number);
    return {};
  }
  if (StartsWithNoCase(data, kHexPrefix)) {
    std::string_view rest = data.substr(kHexPrefix.size());
    uint32_t type = kTypeBinary;
    if (!rest.empty() && rest.front() == '(') {
      const size_t close = rest.find(')');
      if (close == std::string_view::npos || !ParseHexNumber(rest.substr(1, close - 1), 8, type))
        return "a hex value type that is not a hexadecimal number";
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != ':') return "a hex value without \":\"";
    std::string bytes;
    if (!ParseHexBytes(rest.substr(1), bytes)) return "hex data that is not pairs of hex digits";
    value.type = type;
    if (type == kTypeString || type == kTypeExpandString) {
      if (!Utf16BytesToAnsiExact(bytes, value.data)) return "a text that is not Windows-1252";
    } else {
      value.data = std::move(bytes);
    }
    return {};
  }
  return "an unknown value form";
}

// A value line: "name"=data or @=data, blanks allowed around "=", a ";"
// comment after the data. Hex data may go on over lines that end in "\", as
// the export writes it, with comment lines between them.
std::string ParseValueLine(std::string_view line, LineCursor& lines, RegValue& value) {
  TextCursor cursor(line);
  std::string utf8Name;
  if (!cursor.Take('@') && !cursor.TakeQuoted(utf8Name)) return "a value name that is not closed";
  if (!Utf8ToAnsiExact(utf8Name, value.name)) return "a value name that is not Windows-1252";
  while (cursor.Take(' ') || cursor.Take('\t')) {
  }
  if (!cursor.Take('=')) return "a value line without \"=\"";
  std::string data(TrimView(cursor.Rest()));
  if (StartsWithNoCase(data, kHexPrefix)) {
    data = CutComment(data, value.comment);
    while (!data.empty() && data.back() == '\\' && !lines.AtEnd()) {
      data.pop_back();
      const std::string_view next = TrimView(lines.Next());
      if (IsCommentLine(next)) {
        value.comments.emplace_back(next);
        data += '\\';
        continue;
      }
      data += CutComment(next, value.comment);
    }
  } else if (StartsWithNoCase(data, kDwordPrefix)) {
    data = CutComment(data, value.comment);
  }
  return ParseValueData(data, value);
}

std::string EscapeQuoted(std::string_view ansi) {
  std::string out = "\"";
  for (char c : AnsiToUtf8(ansi)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// A text value with a control character would break the line form (or carry
// CR and LF into the file), so it goes out as hex(1), which reads back the same.
bool NeedsHexForm(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

void AppendHexData(std::string& out, std::string line, std::string_view bytes) {
  char pair[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    const bool last = i + 1 == bytes.size();
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(bytes[i]));
    std::string token = pair;
    if (!last) token += ',';
    if (i > 0 && line.size() + token.size() + 1 > kHexLineLimit) {
      out += line + "\\" + std::string(kLineEnd);
      line = kHexIndent;
    }
    line += token;
  }
  out += line;
  out += kLineEnd;
}

void AppendValueData(std::string& out, const RegValue& value) {
  std::string line = value.name.empty() ? "@=" : EscapeQuoted(value.name) + "=";
  char buffer[16];
  if (value.type == kTypeString && !NeedsHexForm(value.data)) {
    out += line + EscapeQuoted(value.data) + std::string(kLineEnd);
  } else if (value.type == kTypeString || value.type == kTypeExpandString) {
    std::snprintf(buffer, sizeof buffer, "hex(%x):", value.type);
    AppendHexData(out, line + buffer, AnsiToUtf16Bytes(value.data));
  } else if (value.type == kTypeDword && value.data.size() == kDwordSize) {
    std::snprintf(buffer, sizeof buffer, "dword:%08x", DwordNumber(value.data));
    out += line + buffer + std::string(kLineEnd);
  } else if (value.type == kTypeBinary) {
    AppendHexData(out, line + "hex:", value.data);
  } else {
    std::snprintf(buffer, sizeof buffer, "hex(%x):", value.type);
    AppendHexData(out, line + buffer, value.data);
  }
}

void AppendComments(std::string& out, const std::vector<std::string>& comments) {
  for (const std::string& comment : comments)
    out += comment + std::string(kLineEnd);
}

void AppendValue(std::string& out, const RegValue& value) {
  AppendComments(out, value.comments);
  AppendValueData(out, value);
  if (!value.comment.empty()) out.insert(out.size() - kLineEnd.size(), " " + value.comment);
}

void AppendKey(std::string& out, const RegKeyNode& node, const std::string& headerPath,
               bool isRoot) {
  if (!isRoot || !node.values.empty() || !node.comments.empty()) {
    out += "[" + AnsiToUtf8(headerPath) + "]" + std::string(kLineEnd);
    for (const RegValue& value : node.values)
      AppendValue(out, value);
    AppendComments(out, node.comments);
    out += kLineEnd;
  }
  for (const auto& subkey : node.subkeys)
    AppendKey(out, *subkey, headerPath + "\\" + subkey->name, false);
}

bool LessNoCase(const std::unique_ptr<RegKeyNode>& node, std::string_view name) {
  return AnsiCompareText(node->name, name) < 0;
}

// Builds a document from the lines of one file. Searching the lists would
// compare each of thousands of values under one key with all before it, and
// put each of thousands of keys given out of order into the middle of its
// sorted siblings. So keys are found by their upper-cased names (equal exactly
// when AnsiSameText holds) and appended, the values of a key are indexed so
// once it holds more than a few, and the parents that received subkeys out of
// order are sorted once at the end: siblings never compare equal, so that is
// the order that sorted inserts give.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(RegKeyNode& root) : root_(root) {}

  // Makes the key of path (below the root) the one that values go to,
  // creating the missing keys on the way.
  void OpenKey(const KeyPath& path) {
    RegKeyNode* node = &root_;
    for (const std::string& name : path) {
      auto [entry, added] = subkeys_.try_emplace(SubkeyId{node, AnsiUpperCase(name)}, nullptr);
      if (added) {
        if (!node->subkeys.empty() && !LessNoCase(node->subkeys.back(), name))
          unsorted_.push_back(node);
        node->subkeys.push_back(std::make_unique<RegKeyNode>(name));
        entry->second = node->subkeys.back().get();
      }
      node = entry->second;
    }
    current_ = node;
  }
  void CloseKey() { current_ = nullptr; }
  bool HasKey() const { return current_ != nullptr; }

  // A value of a name already given replaces that one's type and data, in
  // its place and with its first spelling.
  void SetValue(RegValue value) {
    std::vector<RegValue>& values = current_->values;
    RegValue* existing = nullptr;
    if (values.size() < kListedValues) {
      existing = current_->FindValue(value.name);
    } else {
      auto [entry, added] =
          ValuePositions(*current_).try_emplace(AnsiUpperCase(value.name), values.size());
      if (!added) existing = &values[entry->second];
    }
    if (!existing) {
      values.push_back(std::move(value));
      return;
    }
    existing->type = value.type;
    existing->data = std::move(value.data);
    existing->comment = std::move(value.comment);
    existing->comments.insert(existing->comments.end(), value.comments.begin(),
                              value.comments.end());
  }

  // Comment lines after the last value of the open key.
  void AddComments(std::vector<std::string>& comments) {
    current_->comments.insert(current_->comments.end(), comments.begin(), comments.end());
    comments.clear();
  }

  void Finish() {
    std::sort(unsorted_.begin(), unsorted_.end());
    unsorted_.erase(std::unique(unsorted_.begin(), unsorted_.end()), unsorted_.end());
    for (RegKeyNode* node : unsorted_) {
      std::sort(node->subkeys.begin(), node->subkeys.end(),
                [](const std::unique_ptr<RegKeyNode>& a, const std::unique_ptr<RegKeyNode>& b) {
                  return AnsiCompareText(a->name, b->name) < 0;
                });
    }
  }

 private:
  // Up to this many values a key's list is searched; beyond it, indexed.
  static constexpr size_t kListedValues = 16;

  // The position of each value of node by its upper-cased name, made from
  // the list when first needed.
  std::unordered_map<std::string, size_t>& ValuePositions(const RegKeyNode& node) {
    auto [entry, added] = valuePositions_.try_emplace(&node);
    if (added) {
      for (size_t i = 0; i < node.values.size(); ++i)
        entry->second.emplace(AnsiUpperCase(node.values[i].name), i);
    }
    return entry->second;
  }

  struct SubkeyId {
    const RegKeyNode* parent;
    std::string upperName;
    bool operator==(const SubkeyId&) const = default;
  };
  struct SubkeyIdHash {
    size_t operator()(const SubkeyId& id) const {
      return std::hash<std::string>()(id.upperName) ^ std::hash<const RegKeyNode*>()(id.parent);
    }
  };

  RegKeyNode& root_;
  RegKeyNode* current_ = nullptr;
  std::unordered_map<SubkeyId, RegKeyNode*, SubkeyIdHash> subkeys_;
  std::vector<RegKeyNode*> unsorted_;
  std::unordered_map<const RegKeyNode*, std::unordered_map<std::string, size_t>> valuePositions_;
};

}  // namespace

RegKeyNode* RegKeyNode::FindSubkey(std::string_view subkey) const {
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), subkey, LessNoCase);
  if (it == subkeys.end() || !AnsiSameText((*it)->name, subkey)) return nullptr;
  return it->get();
}

RegKeyNode& RegKeyNode::AddSubkey(std::string_view subkey, bool* created) {
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), subkey, LessNoCase);
  const bool found = it != subkeys.end() && AnsiSameText((*it)->name, subkey);
  if (created) *created = !found;
  if (found) return **it;
  return **subkeys.insert(it, std::make_unique<RegKeyNode>(subkey));
}

bool RegKeyNode::RemoveSubkey(std::string_view subkey) {
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), subkey, LessNoCase);
  if (it == subkeys.end() || !AnsiSameText((*it)->name, subkey)) return false;
  subkeys.erase(it);
  return true;
}

RegValue* RegKeyNode::FindValue(std::string_view valueName) {
  for (RegValue& value : values)
    if (AnsiSameText(value.name, valueName)) return &value;
  return nullptr;
}

const RegValue* RegKeyNode::FindValue(std::string_view valueName) const {
  return const_cast<RegKeyNode*>(this)->FindValue(valueName);
}

bool RegKeyNode::SetValue(std::string_view valueName, uint32_t type, std::string_view data) {
  if (RegValue* existing = FindValue(valueName)) {
    if (existing->type == type && existing->data == data) return false;
    existing->type = type;
    existing->data = data;
    existing->comment.clear();  // it spoke of the old data
    return true;
  }
  values.push_back(RegValue{std::string(valueName), type, std::string(data)});
  return true;
}

bool RegKeyNode::RemoveValue(std::string_view valueName) {
  auto it = std::find_if(values.begin(), values.end(), [&](const RegValue& value) {
    return AnsiSameText(value.name, valueName);
  });
  if (it == values.end()) return false;
  // The comment lines above a removed value stay, above the one that follows.
  std::vector<std::string>& heir = it + 1 != values.end() ? (it + 1)->comments : comments;
  heir.insert(heir.begin(), it->comments.begin(), it->comments.end());
  values.erase(it);
  return true;
}

std::string DwordBytes(uint32_t number) {
  std::string data;
  for (size_t i = 0; i < kDwordSize; ++i)
    data += static_cast<char>((number >> (8 * i)) & 0xFF);
  return data;
}

uint32_t DwordNumber(std::string_view data) {
  uint32_t number = 0;
  for (size_t i = 0; i < kDwordSize; ++i)
    number |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  return number;
}

KeyPath SplitKeyPath(std::string_view path) {
  KeyPath names;
  while (!path.empty()) {
    const size_t slash = path.find('\\');
    std::string_view name = path.substr(0, slash);
    if (!name.empty()) names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return names;
}

RegKeyNode* RegDocument::Find(const KeyPath& path, KeyPath* storedPath) {
  RegKeyNode* node = &root;
  if (storedPath) storedPath->clear();
  for (const std::string& name : path) {
    node = node->FindSubkey(name);
    if (!node) return nullptr;
    if (storedPath) storedPath->push_back(node->name);
  }
  return node;
}

const RegKeyNode* RegDocument::Find(const KeyPath& path, KeyPath* storedPath) const {
  return const_cast<RegDocument*>(this)->Find(path, storedPath);
}

RegKeyNode& RegDocument::Create(const KeyPath& path, KeyPath* storedPath, bool* created) {
  RegKeyNode* node = &root;
  if (storedPath) storedPath->clear();
  if (created) *created = false;
  for (const std::string& name : path) {
    bool made = false;
    node = &node->AddSubkey(name, &made);
    if (made && created) *created = true;
    if (storedPath) storedPath->push_back(node->name);
  }
  return *node;
}

RegDocument ParseRegText(std::string_view text, std::string_view rootName) {
  RegDocument document;
  auto report = [&](size_t lineNumber, std::string_view what) {
    if (document.problem.empty())
      document.problem = "line " + std::to_string(lineNumber) + ": " + std::string(what);
  };
  std::string converted;
  if (text.substr(0, kUtf16LeBom.size()) == kUtf16LeBom) {
    if (!Utf16LeToUtf8(text.substr(kUtf16LeBom.size()), converted)) {
      report(1, "UTF-16 text of an odd number of bytes");
      return document;
    }
    text = converted;
  }
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());

  LineCursor lines(text);
  DocumentBuilder builder(document.root);
  bool headerSeen = false;
  // Comment lines wait for what follows them: a value, or the next key (then
  // they close the key before it).
  std::vector<std::string> comments;
  auto placeComments = [&] {
    if (comments.empty()) return;
    if (builder.HasKey()) {
      builder.AddComments(comments);
    } else {
      document.leadingComments.insert(document.leadingComments.end(), comments.begin(),
                                      comments.end());
      comments.clear();
    }
  };
  while (!lines.AtEnd()) {
    std::string_view line = TrimView(lines.Next());
    const size_t lineNumber = lines.LineNumber();
    if (line.empty()) continue;
    if (IsCommentLine(line)) {
      comments.emplace_back(line);
      continue;
    }
    if (!headerSeen) {
      headerSeen = true;
      if (line == kFileHeader) continue;
      report(lineNumber, "the file does not begin with \"" + std::string(kFileHeader) + "\"");
    }
    if (line.front() == '[') {
      placeComments();
      builder.CloseKey();
      std::string keyPath;
      if (line.back() != ']' || !Utf8ToAnsiExact(line.substr(1, line.size() - 2), keyPath)) {
        report(lineNumber, "a key line that is not closed or not Windows-1252");
      } else if (!AnsiSameText(keyPath, rootName) &&
                 !StartsWithNoCase(keyPath, std::string(rootName) + "\\")) {
        report(lineNumber, "a key outside " + std::string(rootName));
      } else {
        builder.OpenKey(SplitKeyPath(std::string_view(keyPath).substr(rootName.size())));
      }
      continue;
    }
    if (line.front() != '"' && line.front() != '@') {
      report(lineNumber, "a line that is neither a key nor a value");
      continue;
    }
    RegValue value;
    value.comments = std::move(comments);
    comments.clear();
    std::string error = ParseValueLine(line, lines, value);
    if (!error.empty()) {
      report(lineNumber, error);
    } else if (!builder.HasKey()) {
      report(lineNumber, "a value outside any key");
    } else {
      builder.SetValue(std::move(value));
    }
  }
  placeComments();
  builder.Finish();
  return document;
}

std::string FormatRegText(const RegDocument& document, std::string_view rootName) {
  std::string out = std::string(kFileHeader) + std::string(kLineEnd) + std::string(kLineEnd);
  if (!document.leadingComments.empty()) {
    AppendComments(out, document.leadingComments);
    out += kLineEnd;
  }
  AppendKey(out, document.root, std::string(rootName), true);
  return out;
}

}  // namespace zelvix::platform::regfile
