// The update definition on any text: the first line of the input names the
// caller's section, the rest is the definition as the server sent it. Reading
// splits the text into its lines exactly; the versions order without
// contradiction; and whatever the text says, an offer that the check makes
// is an address the updater takes as one argument.

#include <string>
#include <vector>

#include "autoupdate/UpdateDefinition.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace zelvix::autoupdate;

// The CR and LF bytes of text.
size_t LineBreakBytes(std::string_view text) {
  size_t bytes = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || text[i] == '\r') ++bytes;
  return bytes;
}

bool HasLineBreak(const std::optional<std::string>& value) {
  return value && value->find_first_of("\r\n") != std::string::npos;
}

// What the check offers to a program at version current; the log is dropped.
std::string Offer(const TUpdateDefinition& definition, std::string_view id,
                  std::string_view current, bool force) {
  return JudgeUpdateDefinition(definition, id, current, force, {});
}

void CheckOffer(const std::string& address) {
  if (address.empty()) return;
  FUZZ_CHECK(IsAcceptableUpdateUrl(address));
  TUpdaterLaunch launch;
  launch.updaterPath = "/opt/zelvix/updater";
  launch.updateAddress = address;
  launch.targetFolder = "/opt/zelvix/";
  const std::vector<std::string> arguments = UpdaterArguments(launch);
  FUZZ_CHECK(arguments.size() == 10);
  FUZZ_CHECK(arguments[8] == "/URL=" + address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelvix::fuzz::InputParts parts(zelvix::fuzz::AsText(data, size));
  const std::string_view id = parts.Line();
  const std::string_view text = parts.Rest();

  size_t lines = 0;
  size_t lineBytes = 0;
  const TUpdateDefinition definition =
      ParseUpdateDefinition(text, id, [&](bool, std::string_view line) {
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos);
        ++lines;
        lineBytes += line.size();
      });
  // Every byte is in a line or a break, and a CR LF pair is one break.
  size_t pairs = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\r' && text[i + 1] == '\n') ++pairs;
  const size_t breaks = LineBreakBytes(text) - pairs;
  FUZZ_CHECK(lineBytes + LineBreakBytes(text) == text.size());
  FUZZ_CHECK(lines ==
             breaks + (text.empty() || text.back() == '\n' || text.back() == '\r' ? 0 : 1));
  FUZZ_CHECK(!HasLineBreak(definition.url) && !HasLineBreak(definition.version) &&
             !HasLineBreak(definition.sha256));

  // Forced, any acceptable address with a version is offered.
  const std::string forced = Offer(definition, id, "1.0.0.0", true);
  FUZZ_CHECK(forced.empty() ==
             (!definition.url || !definition.version || !IsAcceptableUpdateUrl(*definition.url)));
  CheckOffer(forced);

  if (definition.version) {
    const std::string& offered = *definition.version;
    // A program at the offered version has nothing to take, and of two
    // versions at most one is newer than the other.
    FUZZ_CHECK(Offer(definition, id, offered, false).empty());
    const std::string current(id);
    const bool newer = !Offer(definition, id, current, false).empty();
    TUpdateDefinition reverse = definition;
    reverse.version = current;
    const bool older = !Offer(reverse, id, offered, false).empty();
    FUZZ_CHECK(!(newer && older));
    if (newer) CheckOffer(Offer(definition, id, current, false));
  }

  // The whole check over a fetch that answers with the text: it never throws
  // and offers only what judging the text offers.
  std::string askedUrl;
  const TUpdateOffer offer = CheckDefinition("http://127.0.0.1:1/update.txt",
                                             "/nonexistent/zelvix-program", id, {false, true},
                                             [&](const std::string& url, std::string& body) {
                                               askedUrl = url;
                                               body.assign(text);
                                               return true;
                                             },
                                             {});
  if (text.size() > kMaxDefinitionBytes) {
    FUZZ_CHECK(offer.address.empty());
  } else {
    FUZZ_CHECK(offer.address == Offer(definition, id, "0.0.0.0", true));
    FUZZ_CHECK(offer.sha256 == (offer.address.empty() ? std::nullopt : definition.sha256));
  }
  FUZZ_CHECK(IsAcceptableUpdateUrl(askedUrl));
  return 0;
}
