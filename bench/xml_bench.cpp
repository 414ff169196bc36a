// XML parse throughput on a generated 10 MB listing document: our reader
// (parse to a tree, then the listing walk the viewer does) next to pugixml's
// DOM parse of the same bytes, in the same run. The memory benchmarks parse
// four documents (listing-like, dense generic, and two hostile ones: nested
// start tags and stray end tags) with each reader and report the heap the
// parsed tree holds, in bytes per byte of text. pugixml stops at the first
// stray end tag and keeps only its copy of the text; ours keeps a node for
// every one, as the tree must.

#include <benchmark/benchmark.h>
#include <malloc.h>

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

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

constexpr size_t kMemoryDocumentBytes = 4 * 1024 * 1024;

std::string Repeated(std::string_view piece) {
  std::string text;
  text.reserve(kMemoryDocumentBytes + piece.size());
  while (text.size() < kMemoryDocumentBytes)
    text += piece;
  return text;
}

const std::string& MemoryDocument(int which) {
  static const std::string documents[] = {
      zelvix::testing::ListingXmlOfSize(kMemoryDocumentBytes),
      "<r>" + Repeated("<e k=\"v\">t<f/></e>") + "</r>",
      Repeated("<a>"),
      Repeated("</a>"),
  };
  return documents[which];
}

const char* const kMemoryDocumentNames[] = {"listing", "dense", "nested_start_tags",
                                            "stray_end_tags"};

template <typename Parse>
void MeasureMemory(benchmark::State& state, Parse parse) {
  const std::string& text = MemoryDocument(int(state.range(0)));
  state.SetLabel(kMemoryDocumentNames[state.range(0)]);
  size_t held = 0;
  for (auto _ : state)
    held = parse(text);
  state.counters["heap_per_text_byte"] = double(held) / double(text.size());
  state.counters["heap_MB"] = double(held) / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_XMLParser_Memory(benchmark::State& state) {
  MeasureMemory(state, [](const std::string& text) {
    const size_t before = HeapInUse();
    TXMLParser parser;
    parser.LoadFromString(text);
    return HeapInUse() - before;
  });
}
BENCHMARK(BM_XMLParser_Memory)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Pugixml_Memory(benchmark::State& state) {
  MeasureMemory(state, [](const std::string& text) {
    const size_t before = HeapInUse();
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size());
    return HeapInUse() - before;
  });
}
BENCHMARK(BM_Pugixml_Memory)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_XMLParser_Write(benchmark::State& state) {
  TXMLParser parser;
  parser.LoadFromString(Document());
  for (auto _ : state)
    benchmark::DoNotOptimize(parser.AsXML());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}
BENCHMARK(BM_XMLParser_Write)->Unit(benchmark::kMillisecond);

}  // namespace
