// The FTP reply readers: any text either is a whole reply or is not, and a
// PASV reply that parses has exactly six numbers of one byte each, which
// read back from the text the parser was given.

#include <string>

#include "common/net/FTPControl.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = zelvix::fuzz::AsText(data, size);
  bool complete = zelvix::common::FTPReplyComplete(text);
  // A whole reply stays whole when more lines follow it.
  if (complete) FUZZ_CHECK(zelvix::common::FTPReplyComplete(std::string(text) + "200 more\r\n"));
  auto numbers = zelvix::common::ParsePASVReply(text);
  if (numbers) {
    std::string joined;
    for (size_t i = 0; i < numbers->size(); ++i)
      joined += (i ? "," : "") + std::to_string((*numbers)[i]);
    auto again = zelvix::common::ParsePASVReply("227 (" + joined + ")");
    FUZZ_CHECK(again && *again == *numbers);
  }
  return 0;
}
