/*
 * Turns an update definition text and the running version into an update address, and builds the
 * argument vector for the outside updater. CheckDefinition drives the path: it reads the program's
 * version, builds the query address with UpdateQueryUrl, fetches the body through the caller's
 * fetch, parses it with ParseUpdateDefinition and hands the result to JudgeUpdateDefinition, which
 * applies IsAcceptableUpdateUrl before it builds the returned address. UpdaterArguments applies
 * the same acceptance test, so an address the judge would refuse cannot reach the updater's
 * command line either. No state is shared between calls; logging goes only through the callbacks
 * passed in.
 */
#include "autoupdate/UpdateDefinition.h"

#include <stdexcept>

#include "common/params/Params.h"
#include "common/utils/TextUtils.h"
#include "common/utils/VersionUtils.h"
#include "platform/process/Process.h"
#include "platform/text/Ansi.h"

namespace zelvix::autoupdate {

namespace {

constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kHttpsScheme = "https://";

// Everything but the unreserved characters of a URL is escaped.
std::string PercentEncode(std::string_view text) {
  // Each escaped byte becomes '%' and two uppercase hex digits, high nibble first: a space (0x20)
  // gives "%20", a byte 0xE9 gives "%E9".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char ch : text) {
    // Read as unsigned so that bytes above 0x7F shift to a high nibble of 8 to 15 instead of a
    // sign-extended value.
    const auto byte = static_cast<unsigned char>(ch);
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
        ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace

TUpdateDefinition ParseUpdateDefinition(std::string_view text, std::string_view id,
                                        const TDefinitionLineLog& logLine) {
  TUpdateDefinition definition;
  bool inSection = false;
  size_t pos = 0;
  while (pos < text.size()) {
    // A line ends at the first CR or LF; the last line needs no terminator.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    // CR LF is taken as one break, so "a\r\nb" gives two lines and not an empty one between them;
    // a lone CR also ends a line.
    if (pos < text.size() && text[pos] == '\r') {
      ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
    } else if (pos < text.size()) {
      ++pos;  // a lone LF
    }

    // A header needs a leading '[' and some ']'; the name runs from '[' to the first ']', so
    // "[Global] note" selects the global section. Every header, read or not, resets inSection, so
    // keys under an unread section are dropped.
    if (!line.empty() && line.front() == '[' && line.find(']') != std::string_view::npos) {
      const std::string_view name = line.substr(1, line.find(']') - 1);
      // An empty id matches no section name, which leaves [global] as the only read section.
      inSection = platform::AnsiSameText(name, kGlobalSection) ||
                  (!id.empty() && platform::AnsiSameText(name, id));
    } else if (inSection) {
      const size_t equals = line.find('=');
      if (equals != std::string_view::npos) {
        const std::string_view key = platform::TrimView(line.substr(0, equals));
        const std::string_view value = line.substr(equals + 1);
        // Assignment overwrites, so the last url, version or sha256 line across [global] and [id]
        // wins; unknown keys are ignored.
        if (platform::AnsiSameText(key, kUrlKey))
          definition.url = std::string(value);
        else if (platform::AnsiSameText(key, kVersionKey))
          definition.version = std::string(value);
        else if (platform::AnsiSameText(key, kSha256Key))
          definition.sha256 = std::string(value);
      }
    }
    // Every line is passed on, headers included, with the section state as it stands after that
    // line.
    if (logLine) logLine(inSection, line);
  }
  return definition;
}

bool IsAcceptableUpdateUrl(std::string_view url) {
  std::string_view rest;
  if (platform::AnsiStartsText(kHttpScheme, url))
    rest = url.substr(kHttpScheme.size());
  else if (platform::AnsiStartsText(kHttpsScheme, url))
    rest = url.substr(kHttpsScheme.size());
  else
    return false;
  if (rest.empty() || rest.front() == '/') return false;
  // The scan covers the whole address, scheme included, and refuses space, every control byte
  // below it and DEL; bytes above 0x7F pass.
  for (const char ch : url) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string UpdateQueryUrl(std::string_view base, std::string_view id,
                           std::string_view currentVersion) {
  return std::string(base) + "?id=" + PercentEncode(id) +
         "&curver=" + PercentEncode(currentVersion);
}

std::string JudgeUpdateDefinition(const TUpdateDefinition& definition, std::string_view id,
                                  std::string_view currentVersion, bool force,
                                  const TUpdateLog& log) {
  auto say = [&](const std::string& text) {
    if (log) log(text);
  };
  // Both missing fields are logged before either one ends the judgement.
  if (!definition.url) say("No update URL found");
  if (!definition.version) say("No update version found");
  if (!definition.url || !definition.version) return {};
  if (!IsAcceptableUpdateUrl(*definition.url)) {
    say("Update URL refused: " + *definition.url);
    return {};
  }
  const std::string& offered = *definition.version;
  // A negative order counts the offer as newer; force takes the offer even when it is equal or
  // older.
  const int order = common::NaturalCompare(currentVersion, offered);
  if (order < 0 || force) {
    say("Updated version available: " + offered + " (currently at " + std::string(currentVersion) +
        ")");
    // The result is the definition's url with id and the running version appended as query
    // parameters, not the bare url.
    return UpdateQueryUrl(*definition.url, id, currentVersion);
  }
  if (order > 0)
    say("Older version available: " + offered + " (currently at " + std::string(currentVersion) +
        ")");
  else
    say("Currently using most recent version: " + offered);
  return {};
}

TUpdateSwitches ReadUpdateSwitches(const std::vector<std::string>& arguments) {
  TUpdateSwitches switches;
  // Either switch name turns checking off.
  switches.noUpdate =
      common::IsSwitch("NOUPD", arguments) || common::IsSwitch("NOAUTOUPDATE", arguments);
  switches.force = common::IsSwitch("FORCEUPD", arguments);
  return switches;
}

TUpdateSwitches ReadUpdateSwitches() {
  return ReadUpdateSwitches(platform::ProgramArguments());
}

TUpdateOffer CheckDefinition(std::string_view definitionUrl, std::string_view programFile,
                             std::string_view id, const TUpdateSwitches& switches,
                             const TDefinitionFetch& fetch, const TUpdateLog& log) {
  // With noUpdate nothing is logged or fetched.
  if (switches.noUpdate) return {};
  auto say = [&](const std::string& text) {
    if (log) log(text);
  };
  try {
    const std::string current =
        programFile.empty() ? common::GetOwnVersionText() : common::GetFileVersionText(programFile);
    say("Testing version for <" + std::string(programFile) + "> as <" + current + ">");
    const std::string requestUrl = UpdateQueryUrl(definitionUrl, id, current);
    say("Parsing update url: " + requestUrl);
    std::string body;
    bool complete = false;
    try {
      // A missing fetch counts as an incomplete transfer, and an exception from fetch is logged
      // and also leaves complete false, so both end in the same refusal.
      complete = fetch && fetch(requestUrl, body);
    } catch (const std::exception& error) {
      say(std::string("Exception while reading update definition file: ") + error.what());
    }
    if (!complete) {
      say("Insufficient bytes transferred of update definition file");
      return {};
    }
    // The size cap is checked only after a complete transfer, so an over-long body is rejected
    // before it is parsed.
    if (body.size() > kMaxDefinitionBytes) {
      say("Update definition file too large");
      return {};
    }
    const TUpdateDefinition definition =
        ParseUpdateDefinition(body, id, [&](bool inSection, std::string_view line) {
          // Each definition line is logged prefixed "1 " when it falls in a read section and "0 "
          // otherwise.
          say((inSection ? "1 " : "0 ") + std::string(line));
        });
    TUpdateOffer offer;
    offer.address = JudgeUpdateDefinition(definition, id, current, switches.force, log);
    // The checksum is passed on only with an offer; with no update the offer stays entirely empty.
    if (!offer.address.empty()) offer.sha256 = definition.sha256;
    return offer;
  } catch (...) {
    // A check never ends the caller: no update is the answer to any failure.
    return {};
  }
}

std::optional<std::string> UpdaterDefinitionUrl(std::string_view definitionUrl,
                                                std::string_view updaterName) {
  const size_t slash = definitionUrl.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(definitionUrl.substr(0, slash + 1)) + std::string(updaterName) +
         std::string(kDefinitionExtension);
}

std::vector<std::string> UpdaterArguments(const TUpdaterLaunch& launch) {
  // The same test as the judge, applied again because the address becomes a command-line argument.
  if (!IsAcceptableUpdateUrl(launch.updateAddress))
    throw std::invalid_argument("update address refused: " + launch.updateAddress);
  auto number = [](const char* name, int value) {
    // Builds "name=value" switches: "/PROC=" and 1234 give "/PROC=1234"; an event left at its -1
    // default appears as "=-1".
    return std::string(name) + std::to_string(value);
  };
  std::vector<std::string> arguments{
      launch.updaterPath,
      number("/PROC=", launch.processId),
      number("/PRE=", launch.events.pre),
      number("/POST=", launch.events.post),
      number("/BOOT=", launch.events.boot),
      number("/NA=", launch.events.na),
      number("/ERR=", launch.events.err),
      number("/EXIT=", launch.events.exit),
      "/URL=" + launch.updateAddress,
      // A separate argument needs no quotes: the folder reaches the updater
      // as it stands, a trailing separator included.
      "/DEST=" + launch.targetFolder,
  };
  // /DEBUG comes last and only when debug is set; the initializer fixes the order of the other
  // switches.
  if (launch.debug) arguments.push_back("/DEBUG");
  return arguments;
}

}  // namespace zelvix::autoupdate
