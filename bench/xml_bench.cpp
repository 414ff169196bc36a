// XML parse throughput on a generated 10 MB listing document: our reader
// (parse to a tree, then the listing walk the viewer does) next to pugixml's
// DOM parse of the same bytes, in the same run. The memory benchmarks parse
// four documents (listing-like, dense generic, and two hostile ones: nested
// start tags and stray end tags) with each reader and report the heap the
// parsed tree holds, in bytes per byte of text. pugixml stops at the first
// stray end tag and keeps only its copy of the text; ours keeps a node for
// every one, as the tree must.
//
// The shape benchmarks parse hostile texts of 1, 4 and 16 MiB beside a
// listing of the same size: "<a></b>" repeated, "<r></a b='1'>" repeated,
// "</a b>" repeated, and half a text of "<a>" followed by stray "</b>"; and
// two well-formed texts of one element per few bytes: "<a/>" repeated in one
// element, and "<a>" repeated, closed by as many "</a>".
//
// BM_XMLParser_CollidingNames parses, at 1, 4 and 16 MiB, a thousand open
// elements a MiB followed by end tags of one more name that none of them has,
// once with names that the first table of open names put on one slot and
// once with ordinary names of the same length, the two in turn in every
// iteration, so that both meet the same state of the machine and the heap.
// It gives the time of each (the shortest of the iterations), their ratio,
// and the slots and names the lookups of open names looked at for each KiB.
// BM_XMLParser_Shape gives the time (compare bytes_per_second with the
// listing's), BM_Pugixml_Shape pugixml's on the same texts; BM_Shape_PeakMemory parses each text
// once with each reader in the same run and gives the growth of the peak resident size of each.
// BM_ListingRead_Memory gives the heap each reader holds once the listing
// reader has read every program (for pugixml: the same attributes and texts
// read through its own interface).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "netdata/listings/ListingFile.h"
#include "netdata/xml/XMLParser.h"
#include "support/ListingXml.h"
#include "support/PeakResident.h"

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
  return zelvix::testing::RepeatedText(piece, kMemoryDocumentBytes);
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

// The last two are well formed, so pugixml reads them whole: a tree of one
// node per few bytes, for the cost of such a tree next to a listing's.
enum Shape {
  kShapeListing,
  kShapeMismatched,
  kShapeStrayAttribute,
  kShapeStrayRest,
  kShapeOpenThenStray,
  kShapeEmptyElements,
  kShapeNested
};
const char* const kShapeNames[] = {"listing",       "<a></b>",        "<r></a b='1'>", "</a b>",
                                   "<a>...</b>...", "<r><a/>...</r>", "<a>...</a>..."};

const std::string& ShapeText(int shape, int mib) {
  static std::map<std::pair<int, int>, std::string> texts;
  std::string& text = texts[{shape, mib}];
  if (!text.empty()) return text;
  const size_t bytes = size_t(mib) << 20;
  switch (shape) {
    case kShapeListing:
      text = zelvix::testing::ListingXmlOfSize(bytes);
      break;
    case kShapeMismatched:
      text = zelvix::testing::RepeatedText("<a></b>", bytes);
      break;
    case kShapeStrayAttribute:
      text = zelvix::testing::RepeatedText("<r></a b='1'>", bytes);
      break;
    case kShapeStrayRest:
      text = zelvix::testing::RepeatedText("</a b>", bytes);
      break;
    case kShapeOpenThenStray:
      text = zelvix::testing::RepeatedText("<a>", bytes / 2) +
             zelvix::testing::RepeatedText("</b>", bytes / 2);
      break;
    case kShapeEmptyElements:
      text = "<r>" + zelvix::testing::RepeatedText("<a/>", bytes) + "</r>";
      break;
    default:
      text = zelvix::testing::RepeatedText("<a>", bytes * 3 / 7);
      text += zelvix::testing::RepeatedText("</a>", text.size() / 3 * 4);
      break;
  }
  return text;
}

void ShapeArguments(benchmark::internal::Benchmark* benchmark) {
  for (int shape = kShapeListing; shape <= kShapeNested; ++shape)
    for (int mib : {1, 4, 16})
      benchmark->Args({shape, mib});
}

void BM_XMLParser_Shape(benchmark::State& state) {
  const std::string& text = ShapeText(int(state.range(0)), int(state.range(1)));
  state.SetLabel(std::string(kShapeNames[state.range(0)]) + " " + std::to_string(state.range(1)) +
                 " MiB");
  for (auto _ : state) {
    TXMLParser parser;
    parser.LoadFromString(text);
    benchmark::DoNotOptimize(parser.GetCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XMLParser_Shape)->Apply(ShapeArguments)->Unit(benchmark::kMillisecond);

// pugixml's time on the same texts, against its own listing's.
void BM_Pugixml_Shape(benchmark::State& state) {
  const std::string& text = ShapeText(int(state.range(0)), int(state.range(1)));
  state.SetLabel(std::string(kShapeNames[state.range(0)]) + " " + std::to_string(state.range(1)) +
                 " MiB");
  bool complete = false;
  for (auto _ : state) {
    pugi::xml_document document;
    complete = document.load_buffer(text.data(), text.size());
  }
  state.counters["read_all"] = complete;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Pugixml_Shape)->Apply(ShapeArguments)->Unit(benchmark::kMillisecond);

// The growth of the peak resident size while parse runs.
double PeakGrowthMB(const std::function<void()>& parse) {
  return double(zelvix::testing::PeakGrowthKb(parse)) * 1024 / 1e6;
}

void BM_Shape_PeakMemory(benchmark::State& state) {
  const std::string& text = ShapeText(int(state.range(0)), int(state.range(1)));
  state.SetLabel(std::string(kShapeNames[state.range(0)]) + " " + std::to_string(state.range(1)) +
                 " MiB");
  double ours = 0, pugixml = 0;
  bool complete = false;
  for (auto _ : state) {
    ours = PeakGrowthMB([&] {
      TXMLParser parser;
      parser.LoadFromString(text);
      benchmark::DoNotOptimize(parser.GetCount());
    });
    pugixml = PeakGrowthMB([&] {
      pugi::xml_document document;
      complete = document.load_buffer(text.data(), text.size());
    });
  }
  state.counters["ours_peak_MB"] = ours;
  state.counters["pugixml_peak_MB"] = pugixml;
  state.counters["ours_to_pugixml"] = ours / pugixml;
  // pugixml gives up at the first end tag that matches nothing, keeping
  // little more than its copy of the text.
  state.counters["pugixml_read_all"] = complete;
}
BENCHMARK(BM_Shape_PeakMemory)->Apply(ShapeArguments)->Iterations(1)->Unit(benchmark::kMillisecond);

// Open elements in the name shapes, for each MiB of text.
constexpr size_t kOpenNamesPerMiB = 1000;

void BM_XMLParser_CollidingNames(benchmark::State& state) {
  const size_t mib = size_t(state.range(0));
  const size_t open = kOpenNamesPerMiB * mib;
  const std::string texts[] = {
      zelvix::testing::OpenNamesThenStrayEndTags(
          zelvix::testing::CollidingElementNames(open + 1, open), open, mib << 20),
      zelvix::testing::OpenNamesThenStrayEndTags(zelvix::testing::OrdinaryElementNames(open + 1),
                                                 open, mib << 20),
  };
  double fastestMs[] = {1e300, 1e300};
  uint64_t steps[] = {0, 0};
  for (auto _ : state) {
    for (int which = 0; which < 2; ++which) {
      const auto start = std::chrono::steady_clock::now();
      TXMLParser parser;
      parser.LoadFromString(texts[which]);
      benchmark::DoNotOptimize(parser.GetCount());
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - start;
      fastestMs[which] = std::min(fastestMs[which], took.count());
      steps[which] = parser.OpenNameSteps();
    }
  }
  const double kib = double(texts[0].size()) / 1024;
  state.counters["colliding_ms"] = fastestMs[0];
  state.counters["ordinary_ms"] = fastestMs[1];
  state.counters["colliding_to_ordinary"] = fastestMs[0] / fastestMs[1];
  state.counters["colliding_steps_per_KiB"] = double(steps[0]) / kib;
  state.counters["ordinary_steps_per_KiB"] = double(steps[1]) / kib;
  state.SetLabel(std::to_string(mib) + " MiB");
}
BENCHMARK(BM_XMLParser_CollidingNames)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond);

void BM_ListingRead_Memory(benchmark::State& state) {
  const std::string& text = ShapeText(kShapeListing, int(state.range(0)));
  size_t ours = 0, pugixml = 0;
  for (auto _ : state) {
    {
      ::malloc_trim(0);
      const size_t before = HeapInUse();
      TXMLParser parser;
      parser.LoadFromString(text);
      zelvix::netdata::TXMLSymbol* channel = zelvix::netdata::FindListingChannel(parser);
      size_t read = 0;
      for (TXMLSymbol* program = zelvix::netdata::NextListingProgram(parser, *channel, nullptr);
           program; program = zelvix::netdata::NextListingProgram(parser, *channel, program))
        read += zelvix::netdata::ReadListingProgram(parser, *program).has_value();
      benchmark::DoNotOptimize(read);
      ours = HeapInUse() - before;
    }
    {
      ::malloc_trim(0);
      const size_t before = HeapInUse();
      pugi::xml_document document;
      document.load_buffer(text.data(), text.size());
      size_t read = 0;
      for (pugi::xml_node program : document.child("CHANNEL").children("PROGRAM")) {
        read += std::string(program.attribute("NAME").value()).size();
        read += std::string(program.attribute("TYPE").value()).size();
        read += std::string(program.attribute("FLAGS").value()).size();
        read += std::string(program.text().get()).size();
        const pugi::xml_node time = program.child("TIME");
        read += std::string(time.attribute("START").value()).size();
        read += std::string(time.attribute("END").value()).size();
        for (const char* detail : {"EPISODE", "STARS", "GENRE"})
          read += std::string(program.child(detail).text().get()).size();
      }
      benchmark::DoNotOptimize(read);
      pugixml = HeapInUse() - before;
    }
  }
  state.counters["ours_MB"] = double(ours) / 1e6;
  state.counters["pugixml_MB"] = double(pugixml) / 1e6;
  state.counters["ours_to_pugixml"] = double(ours) / double(pugixml);
}
BENCHMARK(BM_ListingRead_Memory)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
