/*
 * Keeps a process-wide registry from class names to factories and turns lists of objects to and
 * from the parameter text. ListToParams writes COUNT and one nested ITEMk token per entry.
 * ListItemTexts reads those back as numbered item texts. ObjectFromParams rebuilds one item
 * through the factory registered under its CLASS value and then has the object parse the same
 * text. Clone copies an object through the same GetAsString/SetAsString round trip.
 */
#include "common/persist/AsStringObject.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <map>
#include <mutex>

#include "common/params/Params.h"
#include "platform/text/Ansi.h"

namespace zelvix::common {

namespace {

constexpr std::string_view kCountName = "COUNT";
constexpr std::string_view kItemPrefix = "ITEM";
constexpr std::string_view kClassName = "CLASS";

// Names that differ only in case compare equal, so they share one entry and a later registration
// replaces the earlier one.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return platform::AnsiCompareText(a, b) < 0;
  }
};

struct ClassRegistry {
  std::mutex mutex;
  std::map<std::string, TPersistentFactory, NoCaseLess> factories;
};

ClassRegistry& Classes() {
  // Built once on first use; the mutex guards every registration and lookup.
  static ClassRegistry registry;
  return registry;
}

// The k of a token named "ITEM" + k, k written as the writers write it
// (decimal, no sign, no leading zero); 0 for any other name.
int ItemNumber(std::string_view name) {
  if (name.size() <= kItemPrefix.size() ||
      !platform::AnsiSameText(name.substr(0, kItemPrefix.size()), kItemPrefix))
    return 0;
  const std::string_view digits = name.substr(kItemPrefix.size());
  // The size check leaves at least one digit, and a leading 0 or a sign gives 0, so "ITEM0" and
  // "ITEM01" are ignored.
  if (digits[0] < '1' || digits[0] > '9') return 0;
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // A number too large for int, or characters after the digits, also give 0.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return number;
}

}  // namespace

std::unique_ptr<TAsStringObject> TAsStringObject::Clone() const {
  std::unique_ptr<TAsStringObject> copy = Create();
  // The copy holds only what survives the text round trip.
  copy->SetAsString(GetAsString());
  return copy;
}

void RegisterPersistentClass(std::string_view name, TPersistentFactory factory) {
  ClassRegistry& registry = Classes();
  std::lock_guard lock(registry.mutex);
  registry.factories.insert_or_assign(std::string(name), std::move(factory));
}

TPersistentFactory FindPersistentClass(std::string_view name) {
  ClassRegistry& registry = Classes();
  std::lock_guard lock(registry.mutex);
  const auto found = registry.factories.find(std::string(name));
  return found == registry.factories.end() ? TPersistentFactory{} : found->second;
}

TListItems ListItemTexts(std::string_view Text) {
  TListItems list;
  // An absent, non-numeric or negative COUNT gives an empty list.
  list.Count = std::max(GetParamInt(Text, kCountName, 0), 0);
  if (list.Count == 0) return list;
  for (TParamToken& token : ParamTokens(Text)) {
    const int number = ItemNumber(token.name);
    // Example: "COUNT=2 ITEM2=(b) ITEM1=(a) ITEM2=(c) ITEM3=(d)" gives {1,a},{2,b}. ITEM3 is
    // beyond the count and the second ITEM2 loses to the first. Present may have gaps.
    if (number > 0 && number <= list.Count)
      list.Present.push_back({number, std::move(token.value)});
  }
  // Sorted by number with the text order kept among equal numbers, so that
  // the first token of a number is the one kept.
  std::stable_sort(list.Present.begin(), list.Present.end(),
                   [](const TListItem& a, const TListItem& b) { return a.Number < b.Number; });
  list.Present.erase(
      std::unique(list.Present.begin(), list.Present.end(),
                  [](const TListItem& a, const TListItem& b) { return a.Number == b.Number; }),
      list.Present.end());
  return list;
}

std::string ListToParams(size_t entryCount, const std::function<const TPersistent*(size_t)>& at) {
  std::string text = std::string(kCountName) + "=" + std::to_string(entryCount);
  for (size_t k = 0; k < entryCount; ++k) {
    const TPersistent* entry = at(k);
    std::string item;
    if (const auto* object = dynamic_cast<const TAsStringObject*>(entry)) {
      item = object->GetAsString();
    } else if (const auto* other = dynamic_cast<const IAsString*>(entry)) {
      item = other->GetAsString();
    } else {
      // A skipped entry leaves its number unused while COUNT still counts it, so a reader sees
      // that item as absent.
      continue;
    }
    // Items are numbered from 1 and nested in parentheses, so the item's own tokens stay off the
    // top level.
    text += " " + std::string(kItemPrefix) + std::to_string(k + 1) + "=(" + item + ")";
  }
  return text;
}

std::unique_ptr<TPersistent> ObjectFromParams(std::string_view Item) {
  const std::string className = GetParamDef(Item, kClassName, {});
  // No CLASS token, or an empty one, gives null, as does an unregistered name.
  if (className.empty()) return nullptr;
  try {
    const TPersistentFactory factory = FindPersistentClass(className);
    if (!factory) return nullptr;
    std::unique_ptr<TPersistent> object = factory();
    if (auto* asString = dynamic_cast<TAsStringObject*>(object.get())) {
      asString->SetAsString(Item);
    } else if (auto* other = dynamic_cast<IAsString*>(object.get())) {
      other->SetAsString(Item);
    } else {
      // An object that cannot read the text is discarded.
      return nullptr;
    }
    return object;
  } catch (const std::exception&) {
    return nullptr;  // a bad item costs only itself
  }
}

}  // namespace zelvix::common
