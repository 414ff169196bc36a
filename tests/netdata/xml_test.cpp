/*
 * Tests the XML reader and writer: TXMLParser reads text into a tree of TXMLSymbol nodes,
 * accepting unclosed elements, stray end tags, comments and "<![" sections, and writes the tree
 * back with AsXML. Trees are compared through Describe, a one-line dump, so each row states its
 * whole expected tree. Other tests cover attribute lists, entity decoding and encoding, search
 * with Find and FindNext, and editing, copying and moving nodes. They also cover nodes of a
 * caller's own class, and the memory and time limits on hostile or very deep text.
 */
#include "netdata/xml/XMLParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "netdata/xml/HTML.h"
#include "platform/text/Ansi.h"
#include "support/Elapsed.h"
#include "support/ListingXml.h"
#include "support/PeakResident.h"

namespace zelvix::netdata {
namespace {

// A tree as one line: name:kind, then (attribute text), "content", <end tag>
// when it is not "/" + name, {end-tag rest} and the children in [ ].
std::string Describe(const TXMLSymbol* symbol) {
  // A null tree prints "nil", which is what Parse gives for text without markup.
  if (!symbol) return "nil";
  char kind[16];
  // The kind is printed in hex, so a kind of 0x102 reads ":102" in the rows.
  std::snprintf(kind, sizeof kind, ":%x", symbol->Kind());
  std::string text = std::string(symbol->Name()) + kind;
  if (!symbol->AttributeText().empty()) text += "(" + std::string(symbol->AttributeText()) + ")";
  if (!symbol->Content().empty()) text += "\"" + std::string(symbol->Content()) + "\"";
  if (!symbol->EndTag().empty() && symbol->EndTag() != "/" + std::string(symbol->Name()))
    text += "<" + std::string(symbol->EndTag()) + ">";
  if (!symbol->EndTagRest().empty()) text += "{" + std::string(symbol->EndTagRest()) + "}";
  if (symbol->GetCount() > 0) {
    text += "[";
    // Children are described recursively and joined by commas inside the brackets.
    for (int i = 0; i < symbol->GetCount(); ++i)
      text += (i ? "," : "") + Describe(symbol->GetChild(i));
    text += "]";
  }
  return text;
}

// Parse returns an owned tree; Describe reads it before it is freed at the end of the full
// expression.
std::string ParseAndDescribe(std::string_view text, uint8_t whitespaceMode = 0) {
  TXMLParser parser;
  parser.SetWhitespaceMode(whitespaceMode);
  return Describe(parser.Parse(text).get());
}

TEST(XMLParser, BuildsTheTreeOfEachText) {
  struct Row {
    const char* name;
    std::string text;
    std::string tree;
  };
  // For "<a>x<b>y</b>z</a>", a's content is the text before its first child, "x". The closed b
  // carries "y", and the "z" after b becomes a nameless text node of kind 4, giving
  // a:2"x"[b:2"y",:4"z"]. The rows pin down the rest: a closed element shows kind 2 and one left
  // open shows 0. A stray end tag becomes a kind 0x40 child with its text as end tag. A second
  // top-level node, a declaration or leading text puts everything under a nameless root of kind 8.
  const Row rows[] = {
      {"no markup gives no tree", "just text", "nil"},
      {"empty text", "", "nil"},
      {"content up to the first child, later text as nodes", "<a>x<b>y</b>z</a>",
       "a:2\"x\"[b:2\"y\",:4\"z\"]"},
      {"unclosed child: the parent closes, the next element goes to its parent",
       "<r><a><b></a><c/></r>", "r:2[a:2[b:0],c:0(/)]"},
      {"stray end tag under the open element, which stays open", "<a></x>t</a>",
       "a:2[:40</x>,:4\"t\"]"},
      {"names compare with case", "<A></a>", "A:0[:40</a>]"},
      {"text after an empty element that follows a child", "<a><b/>t<c/>u</a>",
       "a:2[b:0(/)\"t\",c:0(/)\"u\"]"},
      {"> inside a quoted value ends the tag", "<a t=\"x>y\">z</a>", "a:2(t=\"x)\"y\">z\""},
      {"< and a blank opens an element with an empty name", "<a>1 < 2</a>", "a:0\"1\"[:0(2</a)]"},
      {"declaration and element under a document root", "<?xml version=\"1.0\"?>\r\n<a>x</a>",
       ":8[?xml:0(version=\"1.0\"?),a:2\"x\"]"},
      {"comment text in the attribute text", "<a><!-- hi --></a>", "a:2[!--:3( hi )<-->]"},
      {"unclosed comment swallows the rest", "<a><!-- x <b/>", "a:0[!--:1]"},
      {"character data", "<a><![CDATA[x<y]]>z</a>", "a:2[![CDATA[:102\"x<y\"<]]>,:4\"z\"]"},
      {"character data holding ] ends at ]]>", "<a><![CDATA[x]y]]><b/></a>",
       "a:2[![CDATA[:102\"x]y\"<]]>,b:0(/)]"},
      {"character data holding ]> ends at ]]>", "<a><![CDATA[x]>y]]><b/></a>",
       "a:2[![CDATA[:102\"x]>y\"<]]>,b:0(/)]"},
      {"a section ends where its bracket count does", "<a><![X[p]q]>t</a>",
       "a:2[![X[:102\"p]\"<q]>,:4\"t\"]"},
      {"a single ] in a section ends the count and leaves it open, its text after the ]",
       "<a><![X[p]q]]><b/></a>", "a:2[![X[:100\">\"[b:0(/)]]"},
      {"a [ after a ] names the section again", "<a><![X[p]q[r]]></a>",
       "a:2[![X[p]q[:102\"r\"<]]>]"},
      {"blank text between elements is dropped", "<a>\r\n  <b/>\r\n</a>", "a:2[b:0(/)]"},
      {"end tag rest is kept", "<a>x</a  junk >", "a:2\"x\"{junk}"},
      {"a stray end tag keeps its rest", "<a></b c ></a>", "a:2[:40</b>{c}]"},
      {"text after the last markup is not kept", "<a/>tail", "a:0(/)"},
      {"second top-level element makes a document root", "<a/><b/>", ":8[a:0(/),b:0(/)]"},
      {"text before the first element", "lead<a/>", ":8[:4\"lead\",a:0(/)]"},
      {"self-closing without a blank closes", "<r><x/><y>1</y></r>", "r:2[x:0(/),y:2\"1\"]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseAndDescribe(row.text), row.tree);
  }
}

TEST(XMLParser, KeepsOneBlankOfEachEndInWhitespaceModeOne) {
  // In mode 1 a text run keeps at most one blank at each end: " x " stays as it is, and " \r\n "
  // after b shrinks to one blank, where mode 0 drops blank-only text.
  EXPECT_EQ(ParseAndDescribe("<a> x <b/> \r\n </a>", 1), "a:2\" x \"[b:0(/)\" \"]");
}

TEST(XMLParser, EndTagAndSelfClosedFormsOfTheStartTag) {
  TXMLParser parser;
  parser.LoadFromString("<r><a/><b></b><c x=\"1\"/></r>");
  ASSERT_EQ(parser.GetCount(), 1);
  const TXMLSymbol* r = parser.GetSymbol(0);
  // kTagEmpty marks a start tag written as self-closing; b, closed by its own end tag, has no
  // flags.
  EXPECT_EQ(r->GetChild(0)->TagFlags(), kTagEmpty);
  EXPECT_EQ(r->GetChild(1)->TagFlags(), 0u);
  EXPECT_EQ(r->GetChild(2)->TagFlags(), kTagEmpty);
  // Position counts bytes from the start of the text to the name: "<r><" fills offsets 0 to 3, so
  // a stands at 4.
  EXPECT_EQ(r->GetChild(0)->Position(), 4);
  EXPECT_THROW(r->GetChild(3), std::out_of_range);
  // The empty b is written in the short form as well. The slash of c stays inside its attribute
  // text, so c is written without a blank before it.
  EXPECT_EQ(parser.AsXML(), "<r><a />\r\n<b />\r\n<c x=\"1\"/>\r\n</r>\r\n");
}

TEST(XMLParser, WritesEachFormBack) {
  struct Row {
    const char* name;
    std::string text;
    std::string written;
  };
  // In these rows each written node is followed by "\r\n", so a parent's end tag starts a new line
  // after its last child. Text and character data come back as read, an unclosed element gets no
  // end tag, and a stray end tag is written where it stood.
  const Row rows[] = {
      {"element with content and attributes", "<a x=\"1\">t</a>", "<a x=\"1\">t</a>\r\n"},
      {"start and end tag become the short form", "<a></a>", "<a />\r\n"},
      {"self-closed", "<a/>", "<a />\r\n"},
      {"comment", "<a><!--x--></a>", "<a><!--x-->\r\n</a>\r\n"},
      {"stray end tag", "<a></x></a>", "<a></x>\r\n</a>\r\n"},
      {"end tag rest", "<a>x</a  junk >", "<a>x</a junk>\r\n"},
      {"declaration and document root", "<?xml version=\"1.0\"?><a/>",
       "<?xml version=\"1.0\"?>\r\n<a />\r\n"},
      {"character data as it was read", "<a><![CDATA[x<]y]]></a>",
       "<a><![CDATA[x<]y]]>\r\n</a>\r\n"},
      {"section without a keyword", "<a><![x]></a>", "<a><![x]>\r\n</a>\r\n"},
      {"section without a keyword closed by its first bracket", "<a><![]><b/></a>",
       "<a><![]>\r\n<b />\r\n</a>\r\n"},
      {"unclosed element has no end tag", "<a><b>x</a>", "<a><b>x\r\n</a>\r\n"},
      {"element without a name", "<a>< x>1<b/></></a>", "<a>< x>1<b />\r\n</>\r\n</a>\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TXMLParser parser;
    parser.LoadFromString(row.text);
    EXPECT_EQ(parser.AsXML(), row.written);
  }
  TXMLParser parser;
  // Without line breaks the "\r\n" goes; b, read as self-closed, is still written as "<b />".
  parser.SetOptions(kXMLNoLineBreaks | kXMLNeverShortForm);
  parser.LoadFromString("<a><b/></a>");
  EXPECT_EQ(parser.AsXML(), "<a><b /></a>");
}

// A "<![" section that a "]" left open keeps the text after that "]" as its
// content and what follows as its children: written and read again, the
// tree stays the same, children and all.
TEST(XMLParser, WritesASectionLeftOpenSoThatItReadsBackTheSame) {
  struct Row {
    const char* name;
    std::string text;
    std::string tree;
  };
  // Kind 0x100 is a section left open and 0x102 one that an end tag closed, as the rows named for
  // those cases show. An empty keyword leaves the section's name empty.
  const Row rows[] = {
      {"its text after the last ]", "<r><![INCLUDE[a]b]]>x</r>", "r:2[![INCLUDE[:100\">x\"]"},
      {"without a keyword, before an element", "<CHANNELS><![]]<CHANNEL></CHANNELS",
       "CHANNELS:2[:100[CHANNEL:0]]"},
      {"a single ] in its content", "<a><![X[p]q]]><b/></a>", "a:2[![X[:100\">\"[b:0(/)]]"},
      {"text before it stays its parent's", "<a>x <![]]y<b/></a>", "a:2\"x\"[:100\"y\"[b:0(/)]]"},
      {"one left open inside another", "<a><![]] <![X[y]]]t<b/></a>",
       "a:2[:100[![X[:100\"t\"[b:0(/)]]]"},
      {"named again by a [ after a ]", "<a><![X[p]q[r]]]s<b/></a>",
       "a:2[![X[p]q[:100\"s\"[b:0(/)]]"},
      {"closed by an end tag of its name", "<a><![]]<b/></><c/></a>", "a:2[:102[b:0(/)],c:0(/)]"},
      {"cut off inside its name", "<a><![X[p", "a:0[![X[:100]"},
      {"at the top", "<![]]<CHANNEL ID=\"1\"/>", ":100[CHANNEL:0(ID=\"1\"/)]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TXMLParser parser;
    parser.LoadFromString(row.text);
    ASSERT_EQ(parser.GetCount(), 1);
    EXPECT_EQ(Describe(parser.GetSymbol(0)), row.tree);
    // The second write must equal the first, so the written form is stable after one round.
    const std::string written = parser.AsXML();
    TXMLParser again;
    again.LoadFromString(written);
    ASSERT_EQ(again.GetCount(), 1) << written;
    EXPECT_EQ(Describe(again.GetSymbol(0)), row.tree) << written;
    EXPECT_EQ(again.AsXML(), written);
  }
}

TEST(XMLParser, LoadingTextWithoutMarkupLeavesTheParserEmpty) {
  TXMLParser parser;
  parser.LoadFromString("<a/>");
  // A later load replaces the earlier tree even when the new text gives none.
  parser.LoadFromString("no markup here");
  EXPECT_EQ(parser.GetCount(), 0);
}

TEST(XMLSymbol, ReadsAttributesByName) {
  struct Row {
    const char* name;
    std::string attributes;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> words;
  };
  // Values may be double-quoted, single-quoted or bare, and a doubled quote inside reads as one.
  // Tokens not followed directly by "=" and a value go to Words. An empty value stores no pair. A
  // later name equal to an earlier one apart from case replaces its value but keeps the first
  // spelling, so K="1" k="2" gives K with "2".
  const Row rows[] = {
      {"double, single, unquoted, doubled quotes, bare word",
       R"(a="1" b='2' c=3 d="x""y" bare)",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "x\"y"}},
       {"bare"}},
      {"references decoded", R"(t="a&amp;b" u="&#65;")", {{"t", "a&b"}, {"u", "A"}}, {}},
      {"characters after the closing quote dropped",
       R"(v="1"junk w=2)",
       {{"v", "1"}, {"w", "2"}},
       {}},
      {"blanks around = break the pair", "x = y", {}, {"x", "=", "y"}},
      {"a blank after = breaks the pair", "x= 1 z=2", {{"z", "2"}}, {"x=", "1"}},
      {"a blank before = breaks the pair", "x =1", {}, {"x", "=1"}},
      {"empty value stores nothing", R"(e="" f=1)", {{"f", "1"}}, {}},
      {"a later attribute replaces, case ignored", R"(K="1" k="2")", {{"K", "2"}}, {}},
      {"a slash is no word", R"(s="1" /)", {{"s", "1"}}, {}},
      {"quoted blanks kept", R"(n="A B  C")", {{"n", "A B  C"}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A value asked for by name is read from the text, before and after the
    // lists are made, and agrees with them.
    TXMLSymbol symbol;
    symbol.SetAttributeText(row.attributes);
    // Finds the expected value with a case-insensitive name match, the rule GetAttribute follows,
    // and gives an empty string for a name the row lacks.
    const auto valueOf = [&](const std::string& name) {
      for (const auto& [key, value] : row.values)
        if (platform::AnsiSameText(key, name)) return value;
      return std::string();
    };
    // These lookups run before Attributes() builds the list, so each value is read from the raw
    // attribute text.
    for (const char* name : {"a", "d", "t", "u", "v", "w", "x", "z", "e", "f", "k", "s", "n"})
      EXPECT_EQ(symbol.GetAttribute(name), valueOf(name)) << name;
    EXPECT_EQ(symbol.Attributes(), row.values);
    EXPECT_EQ(symbol.Words(), row.words);
    // The same lookups after the lists exist must give the same values.
    for (const auto& [key, value] : row.values)
      EXPECT_EQ(symbol.GetAttribute(key), value) << key;
  }
  TXMLSymbol symbol;
  symbol.SetAttributeText(R"(Name="Late Show")");
  EXPECT_EQ(symbol.GetAttribute("NAME"), "Late Show");
  EXPECT_EQ(symbol.GetAttribute("missing"), "");
}

// A tag of tens of thousands of attributes, which a server's answer may
// hold, is listed in time that grows with them: each name was compared with
// every one before it, seconds for forty thousand. Later values still
// replace earlier ones of the same name and an empty one takes it out.
TEST(XMLSymbol, ListsManyAttributesInTimeThatGrowsWithThem) {
  constexpr int kAttributes = 40000;
  std::string text;
  for (int i = 0; i < kAttributes; ++i)
    text += "a" + std::to_string(i) + "=\"" + std::to_string(i) + "\" ";
  // a5="" takes a5 out, and A7=x replaces a7's value while a7 keeps its place. So 40000 names give
  // 39999 pairs, index 5 holds a6, and index 6 holds a7 with "x".
  text += "a5=\"\" A7=x";
  TXMLSymbol symbol;
  symbol.SetAttributeText(text);
  // Processor time, which a busy machine does not stretch.
  const int64_t start = testing::ProcessCpuMs();
  const auto& attributes = symbol.Attributes();
  EXPECT_LT(testing::ProcessCpuMs() - start, testing::ScaledMs(2000));
  ASSERT_EQ(attributes.size(), size_t(kAttributes - 1));
  EXPECT_EQ(attributes[4], std::make_pair(std::string("a4"), std::string("4")));
  EXPECT_EQ(attributes[5], std::make_pair(std::string("a6"), std::string("6")));
  EXPECT_EQ(attributes[6], std::make_pair(std::string("a7"), std::string("x")));
  EXPECT_EQ(attributes.back().second, std::to_string(kAttributes - 1));
}

TEST(DecodeHTMLEntities, DecodesReferencesAndKeepsWhatNamesNothing) {
  struct Row {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Decoding is a single pass, so "&amp;lt;" yields "&lt;". One character that ends a name or
  // number, such as a blank, '=' or '!', is taken along with it, so "&lt=3" gives "<3" and "&#65
  // B" gives "AB". Entities and numbers above 255 become their Windows-1252 byte, or '?' when that
  // code page lacks them.
  const Row rows[] = {
      {"lt and gt", "a &lt;b&gt; c", "a <b> c"},
      {"decimal", "&#65;&#97;", "Aa"},
      {"hexadecimal forms", "&#x41;&#X41;&#0x41;&#0X41;", "AAAA"},
      {"Latin-1 entity", "caf&eacute;", "caf\xE9"},
      {"names compare with case", "&Eacute;&eacute;", "\xC9\xE9"},
      {"nbsp and apos", "&nbsp;&apos;", "\xA0'"},
      {"special entity with a Windows-1252 character", "&euro;&mdash;&OElig;&trade;",
       "\x80\x97\x8C\x99"},
      {"entity with no Windows-1252 character", "&alpha;&hearts;", "??"},
      {"numeric above 255 with a Windows-1252 character", "&#8364;&#x2014;", "\x80\x97"},
      {"numeric above 255 without one", "&#9731;&#300;&#99999999;", "???"},
      {"decoded & is not decoded again", "&amp;lt;", "&lt;"},
      {"bare & keeps the next character", "Law & Order", "Law & Order"},
      {"unknown name stays", "AT&T &foo; x", "AT&T &foo; x"},
      {"& at the end", "a&", "a&"},
      {"# with no number stays", "&#; &#x;", "&#; &#x;"},
      {"the character after a name goes with it", "AT&amp T &lt=3", "AT&T <3"},
      {"and after a number", "&#65 B&#x42!C", "ABBC"},
      {"a reference at the very end", "a&amp", "a&"},
      {"code 0 is the byte 0", "a&#0;b", std::string("a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecodeHTMLEntities(row.text), row.expected);
  }
}

TEST(DecodeHTMLEntities, KnowsEveryTableFromEndToEnd) {
  struct Row {
    const char* name;
    uint16_t code;
  };
  // The names are spread across the entity tables, as the test name says, and include several
  // whose codes lie above 255.
  const Row rows[] = {
      {"nbsp", 160},  {"apos", 39},      {"iexcl", 161},  {"yuml", 255},  {"fnof", 402},
      {"Sigma", 931}, {"sigmaf", 962},   {"diams", 9830}, {"OElig", 338}, {"euro", 8364},
      {"quot", 34},   {"alefsym", 8501}, {"rArr", 8658},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindHTMLEntity(row.name), row.code);
  }
  // Lookup matches case, so "Euro" finds nothing, and an empty name also gives 0.
  EXPECT_EQ(FindHTMLEntity("Euro"), 0);
  EXPECT_EQ(FindHTMLEntity(""), 0);
}

TEST(EncodeXMLEntities, GivesTextThatAttributesAndElementsReadBackAsWritten) {
  const std::string text = "Law & Order: \"<Special>\" &amp; more";
  // '&', '"', '<' and '>' are replaced, and an existing "&amp;" is encoded again, so decoding
  // returns the text exactly.
  EXPECT_EQ(EncodeXMLEntities(text), "Law &amp; Order: &quot;&lt;Special&gt;&quot; &amp;amp; more");
  TXMLParser parser;
  // The same encoded text goes into an attribute and into content, and both must read back as the
  // original.
  parser.LoadFromString("<P NAME=\"" + EncodeXMLEntities(text) + "\">" + EncodeXMLEntities(text) +
                        "</P>");
  const TXMLSymbol* program = parser.GetSymbol(0);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->GetAttribute("NAME"), text);
  EXPECT_EQ(program->GetText(true), text);
}

TEST(XMLSymbol, TextJoinsDescendantsAndDecodes) {
  TXMLParser parser;
  parser.LoadFromString("<n>a &amp; <i>b<!-- c --></i> d</n>");
  const TXMLSymbol* n = parser.GetSymbol(0);
  // GetText(false) gives only the node's own content, decoded and without its trailing blank.
  // GetText(true) adds the text of descendants, "b" and "d", and leaves out the comment.
  EXPECT_EQ(n->GetText(false), "a &");
  EXPECT_EQ(n->GetText(true), "a &bd");
  // The option is set on the parser, and SymbolText applies it to a node the parser did not read.
  parser.SetOptions(kXMLNbspAsBlank);
  TXMLSymbol nbsp;
  nbsp.SetContent("x&nbsp;y");
  EXPECT_EQ(parser.SymbolText(nbsp, false), "x y");
}

TEST(XMLParser, FindAndFindNextWalkInDocumentOrder) {
  TXMLParser parser;
  parser.LoadFromString(
      "<C><P n=\"1\"><T/></P><X><P n=\"2\"/></X><P n=\"3\" k=\"Yes\"><P n=\"4\"/></P></C>");
  TXMLSymbol* root = parser.GetSymbol(0);
  std::vector<std::string> entered;
  // With the last argument true the walk enters a match and so finds P n="4" inside n="3". With
  // false it skips the inside of each match, so n="4" is missed.
  for (TXMLSymbol* p = parser.FindNext(root, nullptr, "P", "", true); p;
       p = parser.FindNext(root, p, "P", "", true))
    entered.push_back(p->GetAttribute("n"));
  EXPECT_EQ(entered, (std::vector<std::string>{"1", "2", "3", "4"}));
  std::vector<std::string> skipped;
  for (TXMLSymbol* p = parser.FindNext(root, nullptr, "P", "", false); p;
       p = parser.FindNext(root, p, "P", "", false))
    skipped.push_back(p->GetAttribute("n"));
  EXPECT_EQ(skipped, (std::vector<std::string>{"1", "2", "3"}));
  // The filter k="yes, without a closing quote, matched the text k="Yes", so the comparison
  // ignores case.
  EXPECT_EQ(parser.Find(root, "P", "k=\"yes", -1)->GetAttribute("n"), "3");
  // The number bounds how deep the search goes below the root: T is a grandchild of C, so depth 1
  // misses it and depth 2 finds it, while -1 sets no bound. Element names compare with case, so
  // "p" finds nothing.
  EXPECT_EQ(parser.Find(root, "T", "", 1), nullptr);
  EXPECT_NE(parser.Find(root, "T", "", 2), nullptr);
  EXPECT_EQ(parser.Find(root, "p", "", -1), nullptr);
  // The root itself is never the next match.
  EXPECT_EQ(parser.FindNext(root->GetChild(0), root->GetChild(0)->GetChild(0), "C", "", true),
            nullptr);

  // Elements the text leaves open, inside others of their name, are walked
  // and taken out the same way.
  parser.LoadFromString("<C><P n=\"1\"><X/><P n=\"2\"><Y/><P n=\"3\"><Z/><P n=\"4\"/>");
  root = parser.GetSymbol(0);
  entered.clear();
  for (TXMLSymbol* p = parser.FindNext(root, nullptr, "P", "", true); p;
       p = parser.FindNext(root, p, "P", "", true))
    entered.push_back(p->GetAttribute("n"));
  EXPECT_EQ(entered, (std::vector<std::string>{"1", "2", "3", "4"}));
  // Each leaf's parent also holds the next open P (P n="4" in Z's case), so after Detach one child
  // is left.
  for (const char* name : {"X", "Y", "Z"}) {
    TXMLSymbol* leaf = parser.Find(root, name, "", -1);
    ASSERT_NE(leaf, nullptr) << name;
    TXMLSymbol* parent = leaf->Parent();
    EXPECT_NE(leaf->Detach(), nullptr) << name;
    EXPECT_EQ(parent->GetCount(), 1) << name;
  }
}

TEST(XMLSymbol, NormalizeClosesEscapesAndDropsStrayEndTags) {
  TXMLParser parser;
  // b is read with "1 &lt; 2" and left open by the stray </x>. Its content is then set to the raw
  // "1 < 2" so that Normalize has something to escape.
  parser.LoadFromString("<a><b>1 &lt; 2</x></a>");
  TXMLSymbol* a = parser.GetSymbol(0);
  a->GetChild(0)->SetContent("1 < 2");
  EXPECT_EQ(a->Normalize(), 2);  // b closed and escaped; the stray dropped
  EXPECT_EQ(a->AsXML(), "<a><b>1 &lt; 2</b>\r\n</a>\r\n");
  // A second call finds nothing left to change.
  EXPECT_EQ(a->Normalize(), 0);
}

// A parsed node finds its texts in the parsed text from where its tag stands:
// a text set on one field leaves the others as they were read.
TEST(XMLSymbol, SettingOneTextOfAParsedNodeKeepsTheOthers) {
  TXMLParser parser;
  parser.LoadFromString("<r><a k=\"1\">t</a><!--c--><![CDATA[d]]></q ></r>");
  TXMLSymbol* r = parser.GetSymbol(0);
  TXMLSymbol* a = r->GetChild(0);
  // SetName changes only the name: the end tag still reads "/a", and Describe shows it because it
  // no longer matches.
  a->SetName("longer");
  EXPECT_EQ(Describe(a), "longer:2(k=\"1\")\"t\"</a>");
  a->SetAttributeText("k=2");
  a->SetEndTag("/longer");
  EXPECT_EQ(a->GetAttribute("k"), "2");
  EXPECT_EQ(a->AsXML(), "<longer k=2>t</longer>\r\n");
  // Renaming the comment leaves its attribute text "c" as it was read.
  r->GetChild(1)->SetName("!-- ");
  EXPECT_EQ(r->GetChild(1)->AttributeText(), "c");
  r->GetChild(2)->SetEndTag("]]");
  EXPECT_EQ(Describe(r->GetChild(2)), "![CDATA[:102\"d\"<]]>");
  // The fourth child is the stray end tag </q >; with its kind set to 0 it keeps the end tag "/q"
  // and reports position 0.
  r->GetChild(3)->SetKind(0);
  EXPECT_EQ(r->GetChild(3)->EndTag(), "/q");
  EXPECT_EQ(r->GetChild(3)->Position(), 0);
}

TEST(XMLSymbol, AssignCopiesTheSubtree) {
  TXMLParser parser;
  parser.LoadFromString("<a k=\"1\">x<b>y</b></a>");
  // The copy takes the whole subtree and keeps the parser as its owner.
  std::unique_ptr<TXMLSymbol> copy = CloneSymbol(*parser.GetSymbol(0));
  EXPECT_EQ(copy->Owner(), &parser);
  EXPECT_EQ(Describe(copy.get()), Describe(parser.GetSymbol(0)));
  EXPECT_EQ(copy->GetAttribute("k"), "1");
  // With a null parent AddSymbol adds a top-level node, and it gives that node the end tag "/z".
  TXMLSymbol* added = parser.AddSymbol(nullptr, "z");
  EXPECT_EQ(added->EndTag(), "/z");
  // Copying into an existing node puts the copied tree under z, as the written text shows.
  CloneSymbol(*copy, *added);
  EXPECT_EQ(parser.AsXML(),
            "<a k=\"1\">x<b>y</b>\r\n</a>\r\n<z><a k=\"1\">x<b>y</b>\r\n</a>\r\n</z>\r\n");
  // Taking the added node out leaves the one parsed top-level node.
  parser.RemoveSymbol(added);
  EXPECT_EQ(parser.GetCount(), 1);
}

TEST(XMLSymbol, NodesOutliveTheParseAndTheParserThatMadeThem) {
  std::unique_ptr<TXMLSymbol> detached;
  std::unique_ptr<TXMLSymbol> parsed;
  TXMLParser other;
  other.LoadFromString("<x></x>");
  {
    TXMLParser parser;
    parser.LoadFromString("<r><a k=\"1\">t<b>u</b></a><c/></r>");
    // Detach hands over the subtree, so it stays usable after the parser is destroyed at the end
    // of the block. SetParent then moves the remaining child c into other's tree, and Parse
    // returns a new tree owned by the caller.
    detached = parser.GetSymbol(0)->GetChild(0)->Detach();
    parser.GetSymbol(0)->GetChild(0)->SetParent(*other.GetSymbol(0));
    parsed = parser.Parse(std::string("<y>v</y>"));
  }
  EXPECT_EQ(detached->AsXML(), "<a k=\"1\">t<b>u</b>\r\n</a>\r\n");
  EXPECT_EQ(detached->GetAttribute("K"), "1");
  detached->GetChild(0)->SetContent("w");
  EXPECT_EQ(detached->GetText(true), "tw");
  EXPECT_EQ(other.AsXML(), "<x><c />\r\n</x>\r\n");
  // Parses the text into children of the given node, so z is appended after c.
  other.ParseInto(*other.GetSymbol(0), "<z>1</z>");
  parsed->AppendChild(std::move(detached));
  // WriteSymbolXML writes one node; AppendChild has put the detached a, with its edited content,
  // at the end of y.
  EXPECT_EQ(WriteSymbolXML(*parsed, nullptr, true), "<y>v<a k=\"1\">t<b>w</b>\r\n</a>\r\n</y>\r\n");
  EXPECT_EQ(other.AsXML(), "<x><c />\r\n<z>1</z>\r\n</x>\r\n");
}

// Nodes of a class of their own come from the class and go with its destructor.
TEST(XMLParser, MakesNodesOfTheSymbolClass) {
  // alive is static because a local class can use a static local of the enclosing function but not
  // an automatic one.
  static int alive = 0;
  struct Counted : TXMLSymbol {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
  };
  {
    TXMLParser parser;
    parser.SetSymbolClass(
        []() -> std::unique_ptr<TXMLSymbol> { return std::make_unique<Counted>(); });
    parser.LoadFromString("<a><b/>t<c>u</c></a>");
    // a, b and c are made from the class; the "t" after the empty b is b's content, not a node of
    // its own, so the count is 3.
    EXPECT_EQ(alive, 3);
    EXPECT_NE(dynamic_cast<Counted*>(parser.GetSymbol(0)->GetChild(1)), nullptr);
    std::unique_ptr<TXMLSymbol> c = parser.GetSymbol(0)->GetChild(1)->Detach();
    // The detached c is counted until it goes at the end of the block, and the parser's nodes go
    // with the parser.
    EXPECT_EQ(c->Content(), "u");
  }
  EXPECT_EQ(alive, 0);
}

// A text whose tree would outgrow the parser's budget gives no tree and says
// so; the next parse starts afresh; the symbol class's nodes count as well.
TEST(XMLParser, TreeBeyondTheMemoryBudgetFailsCleanly) {
  std::string nested, stray;
  // Each nested text has 100000 levels in 300000 bytes, and each stray text is 400000 bytes. Their
  // trees exceed a 1 MiB budget, while the 4096-byte text node alone exceeds a budget of 1024.
  for (int i = 0; i < 100000; ++i) {
    nested += "<a>";
    stray += "</a>";
  }
  struct Row {
    const char* name;
    std::string text;
    bool ownSymbolClass;
    size_t budget;
    bool fits;
  } rows[] = {
      {"nested start tags", nested, false, 1 << 20, false},
      {"stray end tags", stray, false, 1 << 20, false},
      {"nodes of a symbol class", nested, true, 1 << 20, false},
      {"text alone beyond the budget", "<a>" + std::string(4096, 'x') + "</a>", false, 1024, false},
      {"listing within the default", testing::ListingXml(200), false, kDefaultXMLMemoryBudget,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TXMLParser parser;
    if (row.ownSymbolClass)
      parser.SetSymbolClass([]() -> std::unique_ptr<TXMLSymbol> {
        struct Own : TXMLSymbol {};
        return std::make_unique<Own>();
      });
    parser.SetMemoryBudget(row.budget);
    parser.LoadFromString(row.text);
    EXPECT_EQ(parser.OverBudget(), !row.fits);
    EXPECT_EQ(parser.GetCount(), row.fits ? 1 : 0);
    // After a failure, a small text must parse under the default budget, so the failed parse
    // leaves no state behind.
    parser.SetMemoryBudget(kDefaultXMLMemoryBudget);
    parser.LoadFromString("<b/>");
    EXPECT_FALSE(parser.OverBudget());
    EXPECT_EQ(parser.GetCount(), 1);
  }
}

// The memory a hostile text takes stays within the budget: the peak
// resident size grows by little more than the budget, whatever shape the
// text has, whichever moment the longest child list or the table of open
// names has to grow, and also while the tree that did not fit is freed. (The sanitizers keep freed
// memory and shadow memory of their own, so the peak says nothing there.)
TEST(XMLParser, EveryShapeStaysWithinTheBudget) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "freed memory is held back under the sanitizers";
#else
  // Each row's text is 8 MiB. The rows without a piece pass 1048577 names and an open count of
  // 1048576 to the helper, one eighth of the text size.
  constexpr size_t kTextBytes = size_t(8) << 20;
  // Without a piece: as many distinct names as fit, each opened inside the
  // one before.
  const struct {
    const char* piece;
    size_t budget;
  } rows[] = {
      {"</a>", size_t(40) << 20},          {"</a>", size_t(48) << 20},
      {"</a>", size_t(56) << 20},          {"</a b>", size_t(48) << 20},
      {"<a></a x>", size_t(48) << 20},     {"</a  >", size_t(48) << 20},
      {"<a>", size_t(48) << 20},           {"<a></b>", size_t(48) << 20},
      {"<r></a b='1'>", size_t(48) << 20}, {nullptr, size_t(24) << 20},
      {nullptr, size_t(40) << 20},         {nullptr, size_t(56) << 20},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.piece ? row.piece : "distinct names") + " " +
                 std::to_string(row.budget));
    const std::string text = row.piece ? testing::RepeatedText(row.piece, kTextBytes)
                                       : testing::OpenNamesThenStrayEndTags(
                                             testing::OrdinaryElementNames(kTextBytes / 8 + 1),
                                             kTextBytes / 8, kTextBytes);
    const int64_t grownKb = testing::PeakGrowthKb([&] {
      TXMLParser parser;
      parser.SetMemoryBudget(row.budget);
      parser.LoadFromString(text);
      EXPECT_TRUE(parser.OverBudget());
    });
    // A negative growth means the peak could not be reset here, so the row cannot be measured.
    if (grownKb < 0) GTEST_SKIP() << "the peak cannot be reset here";
    // The bound is the budget plus 3 percent: for 48 MiB, 49152 KB times 103 over 100 gives 50626
    // KB.
    EXPECT_LT(grownKb, int64_t(row.budget / 1024) * 103 / 100) << grownKb << " KB";
  }
#endif
}

// However many elements are open, an end tag costs the same: texts of a
// megabyte in the shapes that made every end tag search every open element
// parse in far less than the minutes that took.
TEST(XMLParser, EndTagsCostTheSameHoweverManyElementsAreOpen) {
  constexpr size_t kMiB = size_t(1) << 20;
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"<a></b>", testing::RepeatedText("<a></b>", kMiB)},
      {"<r></a b='1'>", testing::RepeatedText("<r></a b='1'>", kMiB)},
      {"open elements, then stray end tags",
       testing::RepeatedText("<a>", kMiB / 2) + testing::RepeatedText("</b>", kMiB / 2)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Processor time, which a busy machine does not stretch.
    const int64_t start = testing::ProcessCpuMs();
    TXMLParser parser;
    parser.LoadFromString(row.text);
    // Everything in each text ends up under the first element, so there is one top-level node.
    EXPECT_EQ(parser.GetCount(), 1);
    EXPECT_LT(testing::ProcessCpuMs() - start, testing::ScaledMs(5000));
  }
}

// Element names chosen, with the formula of the reader's first table of
// open names, to land on one slot made every end tag look at each of them:
// a listing of such names took minutes where ordinary ones take a second.
// Open elements of such names, then end tags of other such names, which
// none of them closes, cost no more to look up than the same text with
// ordinary names.
TEST(XMLParser, NamesChosenToCollideCostWhatOrdinaryNamesCost) {
  constexpr size_t kMiB = size_t(1) << 20;
  constexpr size_t kOpenPerMiB = 1000;
  for (const size_t mib : {1, 4}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    // For 4 MiB, 4000 elements are opened from 8000 names. Both texts are built to the same size,
    // so only the names differ between them.
    const size_t open = kOpenPerMiB * mib;
    const std::string colliding = testing::OpenNamesThenStrayEndTags(
        testing::CollidingElementNames(2 * open, open), open, mib * kMiB);
    const std::string ordinary = testing::OpenNamesThenStrayEndTags(
        testing::OrdinaryElementNames(2 * open), open, mib * kMiB);
    ASSERT_EQ(colliding.size(), ordinary.size());
    TXMLParser parser;
    parser.LoadFromString(ordinary);
    ASSERT_EQ(parser.GetCount(), 1);
    // OpenNameSteps counts lookup steps in the table of open names during the last load, so the
    // comparison does not depend on machine speed.
    const uint64_t ordinarySteps = parser.OpenNameSteps();
    parser.LoadFromString(colliding);
    ASSERT_EQ(parser.GetCount(), 1);
    const uint64_t collidingSteps = parser.OpenNameSteps();
    // Colliding names may take at most three times the steps of ordinary ones.
    EXPECT_LE(collidingSteps, 3 * ordinarySteps)
        << collidingSteps << " steps against " << ordinarySteps;
  }
}

// An end tag closes what a search of the open elements from the innermost
// outwards would: a parser of a class of its own still searches that way,
// and gives the same trees.
TEST(XMLParser, EndTagsCloseWhatASearchOfTheOpenElementsWould) {
  struct Searching : TXMLParser {};
  // The texts mix repeated names, stray end tags, nameless elements, sections, declarations and
  // comments, so any difference in which open element an end tag closes shows in the tree.
  const char* const texts[] = {
      "<a><b><a><c></a></b></a>",  "<a><a><a></a x></a></a></b></a>",
      "<a></b><b><a></b></a></a>", "<x><y><z></q></y></w></x></z>",
      "<a>< b></></a></>",         "<r><![X[p]q]]><b></![X[></b></r>",
      "<r><![]]<b></></b></r></>", "<?xml v?><a></a><b></a></b></>",
      "<a><!--c--></!--></a>",     "<p><p><p></p></p></p></p></p>",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TXMLParser parser;
    Searching searching;
    // The base parser and the derived one must give identical dumps of each text.
    const std::string tree = Describe(parser.Parse(text).get());
    EXPECT_EQ(tree, Describe(searching.Parse(text).get()));
  }
}

TEST(XMLParser, ListingSurvivesWriteAndParseAgain) {
  const std::string listing = zelvix::testing::ListingXml(2000);
  TXMLParser first;
  first.LoadFromString(listing);
  ASSERT_EQ(first.GetCount(), 1);
  const std::string written = first.AsXML();
  TXMLParser second;
  second.LoadFromString(written);
  ASSERT_EQ(second.GetCount(), 1);
  EXPECT_EQ(Describe(second.GetSymbol(0)), Describe(first.GetSymbol(0)));
  EXPECT_EQ(second.AsXML(), written);
  TXMLSymbol* channel = second.Find(second.GetSymbol(0), "CHANNEL", "", -1);
  ASSERT_NE(channel, nullptr);
  int programs = 0;
  // Matches are entered, so every PROGRAM below the channel is counted, 2000 as the listing was
  // built.
  for (TXMLSymbol* p = second.FindNext(channel, nullptr, "PROGRAM", "", true); p;
       p = second.FindNext(channel, p, "PROGRAM", "", true))
    ++programs;
  EXPECT_EQ(programs, 2000);
}

TEST(XMLParser, HandlesAHundredThousandLevelsWithoutRecursion) {
  constexpr int kDepth = 100000;
  std::string text;
  // The text is 100000 "<a>", then "x", then as many "</a>", so the tree is one chain with "x" in
  // the innermost node.
  for (int i = 0; i < kDepth; ++i)
    text += "<a>";
  text += "x";
  for (int i = 0; i < kDepth; ++i)
    text += "</a>";
  TXMLParser parser;
  parser.LoadFromString(text);
  ASSERT_EQ(parser.GetCount(), 1);
  TXMLSymbol* node = parser.GetSymbol(0);
  int depth = 1;
  while (node->GetCount() > 0) {
    node = node->GetChild(0);
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(node->Content(), "x");
  // Writing, collecting text, searching, copying and normalizing each walk all 100000 levels, so
  // each must finish without exhausting the stack.
  const std::string written = parser.AsXML();
  EXPECT_EQ(parser.GetSymbol(0)->GetText(true), "x");
  EXPECT_EQ(parser.Find(parser.GetSymbol(0), "b", "", -1), nullptr);
  std::unique_ptr<TXMLSymbol> copy = CloneSymbol(*parser.GetSymbol(0));
  EXPECT_EQ(parser.GetSymbol(0)->Normalize(), 0);
  TXMLParser again;
  again.LoadFromString(written);
  EXPECT_EQ(again.AsXML(), written);
  // Unclosed nesting as deep, freed with the parser.
  TXMLParser open;
  // The text is "<r>", then 100000 '<', then "r>".
  open.LoadFromString(std::string(kDepth, '<').replace(0, 0, "<r>") + "r>");
  EXPECT_EQ(open.GetCount(), 1);
}

}  // namespace
}  // namespace zelvix::netdata
