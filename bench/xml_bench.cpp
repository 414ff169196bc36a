// XML parse throughput on a generated 10 MB listing document: our reader
// (parse to a tree, then the listing walk the viewer does) next to pugixml's
// DOM parse of the same bytes, in the same run.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>
#include <string>

#include "netdata/xml/XMLParser.h"
#include "support/ListingXml.h"

namespace {

using zelvix::netdata::TXMLParser;
using zelvix::netdata::TXMLSymbol;

constexpr size_t kDocumentBytes = 10 * 1024 * 1024;

const std::string& Document() {
  static const std::string document = zelvix::testing::ListingXmlOfSize(kDocumentBytes);
  return document;
}

void BM_XMLParser_Parse(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    TXMLParser parser;
    parser.LoadFromString(text);
    benchmark::DoNotOptimize(parser.GetCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XMLParser_Parse)->Unit(benchmark::kMillisecond);

// The viewer's use: parse, find CHANNEL, visit every PROGRAM and read its
// attributes and TIME.
void BM_XMLParser_ParseAndWalkListing(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    TXMLParser parser;
    parser.LoadFromString(text);
    TXMLSymbol* channel = parser.Find(parser.GetSymbol(0), "CHANNEL", "", -1);
    size_t total = 0;
    for (TXMLSymbol* p = parser.FindNext(channel, nullptr, "PROGRAM", "", true); p;
         p = parser.FindNext(channel, p, "PROGRAM", "", true)) {
      total += p->GetAttribute("NAME").size();
      if (TXMLSymbol* time = parser.Find(p, "TIME", "", -1))
        total += time->GetAttribute("START").size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XMLParser_ParseAndWalkListing)->Unit(benchmark::kMillisecond);

// pugixml's default parse copies the text into its own buffer, as ours keeps
// its own strings.
void BM_Pugixml_Parse(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Pugixml_Parse)->Unit(benchmark::kMillisecond);

void BM_XMLParser_Write(benchmark::State& state) {
  TXMLParser parser;
  parser.LoadFromString(Document());
  for (auto _ : state)
    benchmark::DoNotOptimize(parser.AsXML());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}
BENCHMARK(BM_XMLParser_Write)->Unit(benchmark::kMillisecond);

}  // namespace
