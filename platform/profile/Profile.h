// Settings (ini) files with the semantics of the Windows profile functions:
// sections and keys matched without regard to case, values trimmed with one
// pair of enclosing quotes removed, reads capped by the caller's buffer, a new
// key at the end of its section, a new section at the end of the file, CRLF
// line ends, Windows-1252 text. Every change is saved by one atomic replace.
//
// A file name without any "/" or "\" names a file in the Windows folder.
// Section, key and value texts that hold CR or LF are refused: they would
// inject lines into the file.
#pragma once

#include <sys/types.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::platform {

class EProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The size of the buffer the system's readers pass: at most 1023 characters.
inline constexpr size_t kProfileBufferSize = 1024;

// One settings file in memory: load, read and change many keys, save once.
class IniDocument {
 public:
  IniDocument();
  ~IniDocument();
  IniDocument(IniDocument&&) noexcept;
  IniDocument& operator=(IniDocument&&) noexcept;

  // A missing file loads as an empty document; one that exists but cannot be
  // read raises EProfileError, so that no save can replace it by less.
  static IniDocument Load(std::string_view fileName);
  static IniDocument Parse(std::string_view text);
  std::string Text() const;  // CRLF line ends
  // Atomic replace; a new file gets newFileMode. A file that holds a
  // non-empty [ID] Password is closed to the group and others, new or not.
  // Throws EProfileError.
  void Save(std::string_view fileName, mode_t newFileMode = 0644) const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> SectionNames() const;                      // file order
  std::vector<std::string> KeyNames(std::string_view section) const;  // file order

  // Trimmed, one pair of enclosing quotes removed, cut to bufferSize - 1
  // characters; def (trimmed of trailing blanks) when the key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def,
                         size_t bufferSize = kProfileBufferSize) const;
  // Leading optional sign and decimal digits; def when missing or no number.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;

  // Throw EProfileError for texts holding CR or LF.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  // Every line of the key in the section that reads see (a duplicate would
  // otherwise come back); false when there was none.
  bool DeleteKey(std::string_view section, std::string_view key);
  // Every section of that name with all its lines; false when there was none.
  bool EraseSection(std::string_view section);

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

// The profile functions. Reads share a small process-wide cache of parsed
// files, checked by one stat per call against the file's device, inode, size
// and time stamps, so that a file changed or replaced by anyone is read again
// at once. Writes load the file as it is, change it, save it and drop its
// cached parse. Safe to call from several threads.
std::string GetPrivateProfileStringA(std::string_view section, std::string_view key,
                                     std::string_view def, std::string_view fileName,
                                     size_t bufferSize = kProfileBufferSize);
int GetPrivateProfileIntA(std::string_view section, std::string_view key, int def,
                          std::string_view fileName);
// false (and nothing written) for a refused text, a file that exists but
// cannot be read, or a failed save.
bool WritePrivateProfileStringA(std::string_view section, std::string_view key,
                                std::string_view value, std::string_view fileName);
// true unless the file could not be read or saved; a missing key or section
// changes nothing and creates no file.
bool DeletePrivateProfileKey(std::string_view section, std::string_view key,
                             std::string_view fileName);
bool ErasePrivateProfileSection(std::string_view section, std::string_view fileName);
std::vector<std::string> GetPrivateProfileSectionNames(std::string_view fileName);

// The path (ANSI, "/" separators) that a profile file name stands for: the
// Windows folder for a bare name, an existing file or folder found without
// regard to case.
std::string ProfileFilePath(std::string_view fileName);

}  // namespace zelvix::platform
