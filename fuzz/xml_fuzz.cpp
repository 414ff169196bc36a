// The XML reader: any text parses without harm into a tree whose every node
// answers its accessors; a copy writes the same text as the original; a
// search finds exactly the nodes a walk finds; decoding never lengthens a
// text. (Writing and reading again is no fixed point for broken markup, so
// the round trip is checked on listing documents by the tests instead.)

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
