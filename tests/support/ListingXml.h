// A channel's listing document as the update client writes it: the
// declaration, a CHANNEL element, a GMT element and PROGRAM elements with a
// TIME child and the optional detail children, some text with references.
// Shared by the XML tests and the parse benchmark.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvix::testing {

std::string ListingXml(size_t programs);
// Enough programs for at least bytes of text.
std::string ListingXmlOfSize(size_t bytes);
// piece, again and again until the text holds at least bytes: the shapes a
// hostile text repeats.
std::string RepeatedText(std::string_view piece, size_t bytes);

}  // namespace zelvix::testing
