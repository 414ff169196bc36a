// A channel's listing document as the update client writes it: the
// declaration, a CHANNEL element, a GMT element and PROGRAM elements with a
// TIME child and the optional detail children, some text with references.
// Shared by the XML tests and the parse benchmark.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::testing {

std::string ListingXml(size_t programs);
// Enough programs for at least bytes of text.
std::string ListingXmlOfSize(size_t bytes);
// piece, again and again until the text holds at least bytes: the shapes a
// hostile text repeats.
std::string RepeatedText(std::string_view piece, size_t bytes);

// count element names of six letters and digits that the XML reader's first
// table of open names (FNV-1a over the name, folded once, linear probing)
// put on one slot in every table it grew to while open names were open:
// found offline with that formula, as an outsider would. Ordinary names are
// as long.
std::vector<std::string> CollidingElementNames(size_t count, size_t open);
std::vector<std::string> OrdinaryElementNames(size_t count);
// The first open of names opened, one inside the other, then end tags of
// the others in turn (no open element has their names) until the text holds
// bytes: each end tag searches the open names for one that is not there.
std::string OpenNamesThenStrayEndTags(const std::vector<std::string>& names, size_t open,
                                      size_t bytes);

}  // namespace zelvix::testing
