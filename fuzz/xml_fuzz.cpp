// The XML reader: any text parses without harm into a tree whose every node
// answers its accessors; a copy writes the same text as the original; a
// search finds exactly the nodes a walk finds; decoding never lengthens a
// text. (Writing and reading again is no fixed point for broken markup, so
// the round trip is checked on listing documents by the tests instead.)

#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "netdata/xml/HTML.h"
#include "netdata/xml/XMLParser.h"

namespace {

using zelvix::netdata::CloneSymbol;
using zelvix::netdata::DecodeHTMLEntities;
using zelvix::netdata::TXMLParser;
using zelvix::netdata::TXMLSymbol;

// A parser of a class of its own: it searches the open elements for an end
// tag's name one by one, where the reader's own class looks the name up.
struct SearchingParser : TXMLParser {};

// Every node in document order.
std::vector<TXMLSymbol*> Walk(TXMLSymbol* root) {
  std::vector<TXMLSymbol*> nodes;
  std::vector<TXMLSymbol*> stack{root};
  while (!stack.empty()) {
    TXMLSymbol* node = stack.back();
    stack.pop_back();
    nodes.push_back(node);
    for (int i = node->GetCount(); i-- > 0;)
      stack.push_back(node->GetChild(i));
  }
  return nodes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = zelvix::fuzz::AsText(data, size);
  FUZZ_CHECK(DecodeHTMLEntities(input).size() <= input.size());

  TXMLParser parser;
  parser.LoadFromString(input);
  if (parser.GetCount() == 0) return 0;
  TXMLSymbol* root = parser.GetSymbol(0);
  const std::vector<TXMLSymbol*> nodes = Walk(root);
  for (TXMLSymbol* node : nodes) {
    for (const auto& [name, value] : node->Attributes()) {
      FUZZ_CHECK(!value.empty());
      FUZZ_CHECK(!node->GetAttribute(name).empty());
    }
    node->GetText(true);
  }

  // Both ways of closing end tags give the same tree; a value asked for by
  // name on nodes whose attributes were never listed is the listed one.
  SearchingParser searching;
  const std::unique_ptr<TXMLSymbol> other = searching.Parse(input);
  FUZZ_CHECK(other != nullptr);
  const std::vector<TXMLSymbol*> otherNodes = Walk(other.get());
  FUZZ_CHECK(otherNodes.size() == nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const TXMLSymbol& a = *nodes[i];
    const TXMLSymbol& b = *otherNodes[i];
    FUZZ_CHECK(a.Name() == b.Name() && a.Kind() == b.Kind() && a.TagFlags() == b.TagFlags());
    FUZZ_CHECK(a.AttributeText() == b.AttributeText() && a.Content() == b.Content());
    FUZZ_CHECK(a.EndTag() == b.EndTag() && a.EndTagRest() == b.EndTagRest());
    FUZZ_CHECK(a.GetCount() == b.GetCount() && a.Position() == b.Position());
    for (const auto& [name, value] : a.Attributes())
      FUZZ_CHECK(b.GetAttribute(name) == a.GetAttribute(name));
  }

  // FindNext visits, in order, the nodes of the name that the walk meets.
  const std::string name(nodes.back()->Name());
  std::vector<TXMLSymbol*> found;
  for (TXMLSymbol* n = parser.FindNext(root, nullptr, name, "", true); n;
       n = parser.FindNext(root, n, name, "", true))
    found.push_back(n);
  std::vector<TXMLSymbol*> expected;
  for (TXMLSymbol* node : nodes)
    if (node->Name() == name) expected.push_back(node);
  FUZZ_CHECK(found == expected);

  const std::string written = parser.AsXML();
  FUZZ_CHECK(WriteSymbolXML(*CloneSymbol(*root), &parser, true) == written);

  // Written text is markup again; the tolerant reader takes it like any other.
  TXMLParser again;
  again.LoadFromString(written);
  again.AsXML();

  root->Normalize();
  return 0;
}
