// The registry store's ".reg" text: any file parses without harm, and a file
// that parsed completely is written back in a form that reads as the same keys
// and values, and that writing it again does not change.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/registry/RegDocument.h"

namespace {

using namespace zelvix::platform::regfile;

constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

bool SameValues(const RegKeyNode& a, const RegKeyNode& b) {
  if (a.name != b.name || a.values.size() != b.values.size() ||
      a.subkeys.size() != b.subkeys.size())
    return false;
  for (size_t i = 0; i < a.values.size(); ++i) {
    const RegValue& x = a.values[i];
    const RegValue& y = b.values[i];
    if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
  }
  for (size_t i = 0; i < a.subkeys.size(); ++i)
    if (!SameValues(*a.subkeys[i], *b.subkeys[i])) return false;
  return true;
}

// Every key is found again by its path, in any case.
void CheckLookups(const RegDocument& document, const RegKeyNode& node, KeyPath& path) {
  FUZZ_CHECK(document.Find(path) == &node);
  for (const RegValue& value : node.values)
    FUZZ_CHECK(node.FindValue(value.name) == &value);
  for (const auto& subkey : node.subkeys) {
    path.push_back(subkey->name);
    CheckLookups(document, *subkey, path);
    path.pop_back();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const RegDocument document = ParseRegText(zelvix::fuzz::AsText(data, size), kRoot);
  KeyPath path;
  CheckLookups(document, document.root, path);
  if (!document.problem.empty()) return 0;

  const std::string text = FormatRegText(document, kRoot);
  const RegDocument again = ParseRegText(text, kRoot);
  FUZZ_CHECK(again.problem.empty());
  FUZZ_CHECK(SameValues(document.root, again.root));
  FUZZ_CHECK(FormatRegText(again, kRoot) == text);
  return 0;
}
