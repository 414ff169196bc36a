// Objects that save themselves as one parameter text and load themselves from
// one, and the list texts that carry whole lists of them: "COUNT=" + the
// number of entries, then " ITEM" + k + "=(" + text + ")" for every entry k
// that has a text (so numbers may have gaps). Items of a polymorphic list
// name their class with "CLASS"; such classes register a factory under that
// name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::common {

// The root of every object that can stand in a list text: the class library's
// persistent object, with the name its class is registered under.
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual std::string ClassName() const = 0;
};

// The text form for objects that are not TAsStringObject.
class IAsString {
 public:
  virtual ~IAsString() = default;
  virtual std::string GetAsString() const = 0;
  virtual void SetAsString(std::string_view Text) = 0;
};

class TAsStringObject : public TPersistent {
 public:
  // The object as a parameter text.
  virtual std::string GetAsString() const = 0;
  // Sets the object from a parameter text.
  virtual void SetAsString(std::string_view Text) = 0;
  // A new object of the same class, as its default constructor makes it.
  virtual std::unique_ptr<TAsStringObject> Create() const = 0;
  // A new object of the same class set from this object's text.
  std::unique_ptr<TAsStringObject> Clone() const;
};

// Makes an object of a registered class, as its default constructor does.
using TPersistentFactory = std::function<std::unique_ptr<TPersistent>()>;

// Registers factory under name (compared without regard to case); a second
// registration of a name replaces the first.
void RegisterPersistentClass(std::string_view name, TPersistentFactory factory);
// The factory of name; empty when no class of that name is registered.
TPersistentFactory FindPersistentClass(std::string_view name);

template <typename T>
void RegisterPersistentClass() {
  RegisterPersistentClass(T().ClassName(), [] { return std::make_unique<T>(); });
}

// The largest COUNT that a list is read to in full, absent items included:
// more entries than a settings text can sensibly hold.
constexpr int32_t kMaxFullListCount = 10000;

// One item that a list text holds: "ITEM" + Number and its text.
struct TListItem {
  int32_t Number = 0;
  std::string Text;
  bool operator==(const TListItem&) const = default;
};

// What a list text holds: its COUNT (0 when negative or unreadable) and the
// items present with a number from 1 to COUNT, in the order of their numbers;
// of two tokens with one number the first counts, as a lookup by name finds
// it. The text is read once and only the items present are kept, so a COUNT
// or an item number far beyond them (values a user can put in the registry)
// costs nothing.
struct TListItems {
  int32_t Count = 0;
  std::vector<TListItem> Present;
};
TListItems ListItemTexts(std::string_view Text);

// The list text of the text forms of entries; entryCount entries, at(k) the
// k-th (0-based), null for an empty entry.
std::string ListToParams(size_t entryCount, const std::function<const TPersistent*(size_t)>& at);
// An object of the class named by Item's CLASS, set from Item; null when the
// class is unknown, cannot be made or set, or has no text form.
std::unique_ptr<TPersistent> ObjectFromParams(std::string_view Item);

// The list text; a missing list gives "COUNT=0". An entry that is neither a
// TAsStringObject nor an IAsString is skipped like an empty one.
template <typename T>
std::string ObjectListToParams(const std::vector<std::unique_ptr<T>>* List) {
  if (List == nullptr) return ListToParams(0, {});
  return ListToParams(List->size(),
                      [List](size_t k) -> const TPersistent* { return (*List)[k].get(); });
}

// Appends one new T per item of Text, set from the item's text: COUNT
// objects, an absent item set from an empty text, while COUNT is at most
// kMaxFullListCount; above that, one per item present. A failing SetAsString
// reaches the caller; the items appended before it stay in List.
template <typename T>
void ParamsToObjectList(std::vector<std::unique_ptr<T>>& List, std::string_view Text) {
  const TListItems items = ListItemTexts(Text);
  const auto append = [&List](std::string_view itemText) {
    auto object = std::make_unique<T>();
    object->SetAsString(itemText);
    List.push_back(std::move(object));
  };
  if (items.Count > kMaxFullListCount) {
    for (const TListItem& item : items.Present)
      append(item.Text);
    return;
  }
  auto next = items.Present.begin();
  for (int32_t k = 1; k <= items.Count; ++k) {
    const bool present = next != items.Present.end() && next->Number == k;
    append(present ? std::string_view((next++)->Text) : std::string_view());
  }
}

// Appends one object per item, of the class that the item's CLASS names.
// Items without CLASS, of an unregistered class, of a class that is no T, or
// whose construction or SetAsString fails are skipped without a report.
template <typename T>
void ParamsToObjectListByClass(std::vector<std::unique_ptr<T>>& List, std::string_view Text) {
  for (const TListItem& item : ListItemTexts(Text).Present) {
    std::unique_ptr<TPersistent> object = ObjectFromParams(item.Text);
    if (auto* typed = dynamic_cast<T*>(object.get())) {
      object.release();
      List.push_back(std::unique_ptr<T>(typed));
    }
  }
}

}  // namespace zelvix::common
