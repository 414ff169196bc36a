/*
 * Tests TRegistry, a registry kept as text files in the format of the Windows registry editor, one
 * file per root, placed by environment variables. The fixture points ZELVIX_REGISTRY at a fresh
 * folder, so each test works on its own user.reg. The tests cover how each value type is written
 * and read back, names matched without regard to case, merging of keys and values repeated in a
 * file, and how hand-edited, UTF-16 and unreadable files are handled. They also cover a FIFO in
 * place of the file, two processes writing at once, and where each root's file lives.
 */
#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace zelvix::platform {
namespace {

using zelvix::testing::ScopedEnv;
using zelvix::testing::TempDir;

// Every test gets a store of its own.
class RegistryTest : public ::testing::Test {
 protected:
  // Reads and writes the current user's store file directly, to check or set exactly what is on
  // disk.
  std::string UserFile() const { return dir_.Read("user.reg"); }
  void WriteUserFile(const std::string& text) const { dir_.Write("user.reg", text); }

  TempDir dir_;
  // Declared after dir_, so the folder exists before the variable names it, and the variable is
  // restored before the folder goes.
  ScopedEnv folder_{"ZELVIX_REGISTRY", dir_.path()};
};

TEST_F(RegistryTest, TypedValuesRoundTripThroughRegText) {
  std::vector<uint8_t> blob;
  // Bytes 0 to 39, enough to wrap the hex data onto a second line.
  for (uint8_t i = 0; i < 40; ++i)
    blob.push_back(i);
  {
    // Scoped so this writer is gone before the file is read and a second instance reads it back.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Zelvix", true));
    reg.WriteString("IniPath", "C:\\Zelvix\\IniFiles\\");
    reg.WriteString("", "default \"quoted\"");
    reg.WriteString("Caf\xE9", "na\xEFve");
    // Text holding a line break is stored as hex(1) rather than in quotes.
    reg.WriteString("Lines", "a\r\nb");
    reg.WriteExpandString("Path", "%WINDIR%");
    reg.WriteInteger("Count", -2);
    reg.WriteBinaryData("Blob", blob);
    reg.WriteBinaryData("Empty", {});
  }
  // Parent keys get their own empty sections. In hex(1) and hex(2), each character is two bytes,
  // low first, followed by a two-byte zero. -2 as a dword is fffffffe. Binary data breaks after 22
  // bytes, 00 to 15, with a backslash and continues on an indented line. Empty data is a bare
  // hex:.
  EXPECT_EQ(UserFile(),
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software]\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Tolvane]\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Tolvane\\Zelvix]\r\n"
            "\"IniPath\"=\"C:\\\\Zelvix\\\\IniFiles\\\\\"\r\n"
            "@=\"default \\\"quoted\\\"\"\r\n"
            "\"Caf\xC3\xA9\"=\"na\xC3\xAFve\"\r\n"
            "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"
            "\"Path\"=hex(2):25,00,57,00,49,00,4e,00,44,00,49,00,52,00,25,00,00,00\r\n"
            "\"Count\"=dword:fffffffe\r\n"
            "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
            "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27\r\n"
            "\"Empty\"=hex:\r\n"
            "\r\n");

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Tolvane\\Zelvix"));
  // Values list in the order they were written, with the default value as an empty name.
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"IniPath", "", "Caf\xE9", "Lines",
                                                           "Path", "Count", "Blob", "Empty"}));
  EXPECT_EQ(reg.ReadString("IniPath"), "C:\\Zelvix\\IniFiles\\");
  EXPECT_EQ(reg.ReadString(""), "default \"quoted\"");
  EXPECT_EQ(reg.ReadString("Caf\xE9"), "na\xEFve");
  EXPECT_EQ(reg.ReadString("Lines"), "a\r\nb");
  EXPECT_EQ(reg.ReadString("Path"), "%WINDIR%");
  EXPECT_EQ(reg.GetDataType("Path"), RegDataType::ExpandString);
  EXPECT_EQ(reg.ReadInteger("Count"), -2);
  EXPECT_EQ(reg.GetDataType("Count"), RegDataType::DWord);
  EXPECT_EQ(reg.ReadBinaryData("Blob"), blob);
  EXPECT_EQ(reg.GetDataType("Blob"), RegDataType::Binary);
  EXPECT_TRUE(reg.ReadBinaryData("Empty").empty());
  // Texts are measured as the ANSI functions give them, with their zero.
  EXPECT_EQ(reg.GetDataSize("IniPath"), 20);
  // An expand string read as bytes gives its 8-bit text followed by the zero.
  EXPECT_EQ(reg.ReadBinaryData("Path"),
            (std::vector<uint8_t>{'%', 'W', 'I', 'N', 'D', 'I', 'R', '%', 0}));
}

TEST_F(RegistryTest, ReadsExportedFormsAndKeepsOtherTypesAsRawBytes) {
  // LF line ends, a byte-order mark, upper-case digits, continued hex lines
  // and types this system never writes itself.
  WriteUserFile(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\n"
      "\"Multi\"=hex(7):61,00,00,00,62,00,\\\n"
      "  00,00,00,00\n"
      "\"Wide\"=hex(b):01,02,03,04,05,06,07,08\n"
      "\"Word\"=dword:0000ABCD\n"
      "\"Text\"=hex(1):68,00,69,00,00,00\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Other", false));
  // GetRawType keeps the number from hex(n), while GetDataType gives None for a type it does not
  // know.
  EXPECT_EQ(reg.GetRawType("Multi"), 7u);
  EXPECT_EQ(reg.GetDataType("Multi"), RegDataType::None);
  // The continued line is joined into one run of bytes, which is handed back as it stands.
  EXPECT_EQ(reg.ReadBinaryData("Multi"), (std::vector<uint8_t>{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}));
  EXPECT_EQ(reg.GetRawType("Wide"), 0xBu);
  EXPECT_EQ(reg.ReadInteger("Word"), 0xABCD);
  EXPECT_EQ(reg.ReadString("Text"), "hi");

  // Any write saves the whole file in its own form: the continued hex(7) data comes out on one
  // line, hex(b) is kept as it was, and the hex(1) text, having no line break, is now written in
  // quotes.
  reg.WriteInteger("Added", 1);
  const std::string file = UserFile();
  EXPECT_NE(file.find("\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"), std::string::npos)
      << file;
  EXPECT_NE(file.find("\"Wide\"=hex(b):01,02,03,04,05,06,07,08\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\"Text\"=\"hi\"\r\n"), std::string::npos) << file;
  EXPECT_EQ(reg.ReadBinaryData("Wide"), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(RegistryTest, KeysAndValuesMatchWithoutRegardToCase) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Caf\xE9", true));
    reg.WriteString("IniPath", "first");
  }
  TRegistry reg;
  // Every part of the path differs in case, the last one also in its final byte, and the path
  // still opens the stored key.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\tolvane\\CAF\xC9", false));
  // CurrentPath gives the stored spelling, not the one asked for.
  EXPECT_EQ(reg.CurrentPath(), "\\Software\\Tolvane\\Caf\xE9");
  EXPECT_TRUE(reg.ValueExists("INIPATH"));
  EXPECT_EQ(reg.ReadString("inipath"), "first");
  reg.WriteString("INIPATH", "second");
  // A write under another case replaces the value and keeps its first spelling.
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"IniPath"});
  EXPECT_EQ(reg.ReadString("IniPath"), "second");
  EXPECT_TRUE(reg.KeyExists("\\software\\TOLVANE"));
}

TEST_F(RegistryTest, KeysAndValuesRepeatedInTheFileMerge) {
  // A key given twice holds the values of both places; a value given twice
  // keeps its first place and spelling and takes the later data. Keys that
  // hold a few values and keys that hold many are both read so.
  std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Zones\\beta]\r\n"
      "\"Name\"=\"one\"\r\n"
      "\"Other\"=dword:00000001\r\n"
      "[HKEY_CURRENT_USER\\Zones\\Many]\r\n";
  std::vector<std::string> manyNames;
  for (int i = 0; i < 40; ++i) {
    manyNames.push_back("V" + std::to_string(i));
    text += "\"V" + std::to_string(i) + "\"=\"first\"\r\n";
  }
  manyNames.push_back("Caf\xE9");
  text +=
      "\"Caf\xC3\xA9\"=\"first\"\r\n"
      "[HKEY_CURRENT_USER\\Zones\\Alpha]\r\n"
      "[HKEY_CURRENT_USER\\ZONES\\BETA]\r\n"
      "\"NAME\"=\"two\"\r\n"
      "\"Third\"=\"3\"\r\n"
      "[HKEY_CURRENT_USER\\zones\\many]\r\n"
      "\"v3\"=\"again\"\r\n"
      "\"v30\"=\"again\"\r\n"
      "\"CAF\xC3\x89\"=\"again\"\r\n"
      "[HKEY_CURRENT_USER\\Zones\\Gamma]\r\n";
  WriteUserFile(text);

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Zones"));
  // Subkeys sort without regard to case; beta keeps the spelling of its first section even though
  // BETA comes later.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Alpha", "beta", "Gamma", "Many"}));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Zones\\Beta"));
  // Third, from the second section, follows the values of the first; Name keeps its place and
  // takes the later data.
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Name", "Other", "Third"}));
  EXPECT_EQ(reg.ReadString("name"), "two");
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Zones\\Many"));
  // Forty-one values, listed in first-section order even where a later section repeated them.
  EXPECT_EQ(reg.GetValueNames(), manyNames);
  for (const char* name : {"V3", "V30", "Caf\xE9"})
    EXPECT_EQ(reg.ReadString(name), "again") << name;
  EXPECT_EQ(reg.ReadString("V4"), "first");
}

TEST_F(RegistryTest, SubkeysListSortedAndEmptyKeysPersist) {
  TRegistry maker;
  // gamma is created on the way to its own subkey.
  for (const char* name : {"beta", "Alpha", "gamma\\Dynamic DST", "Delta"})
    ASSERT_TRUE(maker.OpenKey(std::string("\\Zones\\") + name, true));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Zones", false));
  // Sorting ignores case, so beta comes between Alpha and Delta.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));

  // Relative to the open key, with everything below it.
  EXPECT_TRUE(reg.DeleteKey("GAMMA"));
  // The key and its subkey are both gone, so a second delete finds nothing.
  EXPECT_FALSE(reg.DeleteKey("gamma"));
  EXPECT_FALSE(reg.KeyExists("\\Zones\\gamma\\Dynamic DST"));

  TRegistry fresh;
  EXPECT_TRUE(fresh.OpenKeyReadOnly("\\Zones\\Delta"));
  // Delta has no values yet persists: a new instance opens it, and the file holds its header
  // followed by a blank line.
  EXPECT_NE(UserFile().find("[HKEY_CURRENT_USER\\Zones\\Delta]\r\n\r\n"), std::string::npos);
}

TEST_F(RegistryTest, ReadOnlyAndClosedKeysRefuseWrites) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane", true));
    reg.WriteInteger("Kept", 7);
  }
  const std::string before = UserFile();

  TRegistry reg;
  // With no key open, a write throws.
  EXPECT_THROW(reg.WriteString("Loose", "x"), ERegistryException);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Tolvane"));
  EXPECT_THROW(reg.WriteString("New", "x"), ERegistryException);
  EXPECT_THROW(reg.WriteInteger("Kept", 8), ERegistryException);
  EXPECT_THROW(reg.DeleteValue("Kept"), ERegistryException);
  // On a read-only key, DeleteKey refuses by returning false rather than by throwing.
  EXPECT_FALSE(reg.DeleteKey("Sub"));
  EXPECT_EQ(reg.ReadInteger("Kept"), 7);

  EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\Missing"));
  EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", false));
  EXPECT_EQ(reg.CurrentPath(), "\\Software\\Tolvane");  // a failed open keeps the key
  EXPECT_EQ(UserFile(), before);

  // A value name with a line break would inject lines into the file.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane", false));
  EXPECT_THROW(reg.WriteString("Bad\nName", "x"), ERegistryException);
  // A key path with a line break cannot be created.
  EXPECT_FALSE(reg.OpenKey("\\Software\\Bad\r\nKey", true));
  // None of the refused calls touched the file.
  EXPECT_EQ(UserFile(), before);
}

TEST_F(RegistryTest, MissingOrMistypedValuesRaise) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane", true));
  reg.WriteString("Text", "12");
  reg.WriteInteger("Number", 12);

  EXPECT_THROW(reg.ReadString("Missing"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
  EXPECT_THROW(reg.ReadBinaryData("Missing"), ERegistryException);
  // A type mismatch throws in either direction, just as a missing value does.
  EXPECT_THROW(reg.ReadInteger("Text"), ERegistryException);
  EXPECT_THROW(reg.ReadString("Number"), ERegistryException);
  // The size and type queries answer -1 and None for a missing value instead of throwing.
  EXPECT_EQ(reg.GetDataSize("Missing"), -1);
  EXPECT_EQ(reg.GetDataType("Missing"), RegDataType::None);
  EXPECT_FALSE(reg.DeleteValue("Missing"));
  // Deletion finds the value without regard to case.
  EXPECT_TRUE(reg.DeleteValue("text"));
  EXPECT_FALSE(reg.ValueExists("Text"));
}

// What the system's own editor accepts in a hand-edited file: comment lines
// and comments after values, blanks around "=", a comma after the last hex
// pair and comment lines inside continued hex data.
TEST_F(RegistryTest, HandEditedFilesReadAcceptWritesAndKeepTheirComments) {
  WriteUserFile(
      "Windows Registry Editor Version 5.00\r\n"
      "; settings of the guide\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Tolvane]\r\n"
      "; where the settings live\r\n"
      "\"IniPath\" = \"/opt/zelvix/\" ; moved in March\r\n"
      "@ = \"default\"\r\n"
      "\"Count\"=dword:0000000a ; ten\r\n"
      "\"Blob\"=hex:01,02,\\\r\n"
      "  ; the second row\r\n"
      "  03,04,\r\n"
      "\"Semi\"=\"a;b\"\r\n"
      ";; the end\r\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane", false));
  EXPECT_EQ(reg.ReadString("IniPath"), "/opt/zelvix/");
  EXPECT_EQ(reg.ReadString(""), "default");
  EXPECT_EQ(reg.ReadInteger("Count"), 10);
  EXPECT_EQ(reg.ReadBinaryData("Blob"), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(reg.ReadString("Semi"), "a;b");

  // On save, the blanks around = go and a comment after an unchanged value stays, while the one
  // after the changed Count is dropped. The comment inside the hex data moves above its value, and
  // a blank line follows the file header and the leading comment. The parent key Software is
  // added, and the last comment stays at the end.
  reg.WriteInteger("Count", 11);
  reg.WriteString("Added", "x");
  EXPECT_EQ(UserFile(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "; settings of the guide\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Tolvane]\r\n"
            "; where the settings live\r\n"
            "\"IniPath\"=\"/opt/zelvix/\" ; moved in March\r\n"
            "@=\"default\"\r\n"
            "\"Count\"=dword:0000000b\r\n"
            "; the second row\r\n"
            "\"Blob\"=hex:01,02,03,04\r\n"
            "\"Semi\"=\"a;b\"\r\n"
            "\"Added\"=\"x\"\r\n"
            ";; the end\r\n\r\n");
}

TEST_F(RegistryTest, ReadsAFileExportedInUtf16AndWritesItsOwnFormat) {
  const std::u16string exported =
      u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Tolvane]\r\n"
      u"\"IniPath\"=\"C:\\\\Zelvix\\\\Caf\u00e9\\\\\"\r\n";
  std::string bytes;
  // Each UTF-16 unit goes out as two bytes, low first, the byte-order mark included.
  for (char16_t c : exported) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  WriteUserFile(bytes);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane", false));
  EXPECT_EQ(reg.ReadString("IniPath"), "C:\\Zelvix\\Caf\xE9\\");
  reg.WriteString("Other", "y");
  // Once written, the file is 8-bit text without the byte-order mark.
  EXPECT_EQ(UserFile(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Tolvane]\r\n"
            "\"IniPath\"=\"C:\\\\Zelvix\\\\Caf\xC3\xA9\\\\\"\r\n"
            "\"Other\"=\"y\"\r\n\r\n");
}

TEST_F(RegistryTest, FileWithUnreadableLinesIsNeverRewritten) {
  const std::string good =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Tolvane]\r\n"
      "\"IniPath\"=\"/opt/zelvix/\"\r\n";
  const std::string later = "[HKEY_CURRENT_USER\\Software\\Later]\r\n\"After\"=dword:00000001\r\n";
  struct Row {
    const char* name;
    std::string text;
  };
  // Each row puts one line the reader cannot take between a good key and a later key.
  const Row rows[] = {
      {"stray line", good + "this is not a value\r\n" + later},
      {"unknown escape", good + "\"Odd\"=\"a\\nb\"\r\n" + later},
      {"bad hex", good + "\"Odd\"=hex:zz,01\r\n" + later},
      {"deletion line", good + "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n" + later},
      {"character outside Windows-1252", good + "\"Odd\"=\"\xE4\xB8\xAD\"\r\n" + later},
      {"no file header", good.substr(good.find('[')) + later},
      {"text after a closed value", good + "\"Odd\"=\"a\" b\r\n" + later},
      {"two commas in hex data", good + "\"Odd\"=hex:01,,02\r\n" + later},
      {"blank between name and quote only", good + "\"Odd\" \"a\"\r\n" + later},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteUserFile(row.text);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane", false));
    // Keys before the bad line still read.
    EXPECT_EQ(reg.ReadString("IniPath"), "/opt/zelvix/");
    // Every change is refused: the write throws, and creating or deleting keys returns false.
    EXPECT_THROW(reg.WriteString("IniPath", "/elsewhere/"), ERegistryException);
    EXPECT_FALSE(reg.OpenKey("\\Software\\New", true));
    EXPECT_FALSE(reg.DeleteKey("\\Software\\Later"));
    // The key after the bad line still reads, so reading goes on past that line.
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Later"));
    EXPECT_EQ(reg.ReadInteger("After"), 1);
    // The file is left byte for byte as it was.
    EXPECT_EQ(UserFile(), row.text);
  }
}

// A store file that is a FIFO with no writer would hold every program that
// looks at the registry in open(); it is an unreadable file instead.
TEST_F(RegistryTest, StoreFileThatIsAFifoIsRefusedWithoutWaiting) {
  const std::string fifo = dir_.path() + "user.reg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Opened on another thread, so a blocked open cannot hang the test.
  auto open = std::async(std::launch::async, [] {
    try {
      TRegistry reg;
      return reg.OpenKeyReadOnly("\\Software\\Tolvane") ? std::string("opened")
                                                        : std::string("no key");
    } catch (const ERegistryException& error) {
      return std::string(error.what());
    }
  });
  if (open.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // On Linux, an O_RDWR open of a FIFO does not block, and the writer it provides lets the stuck
    // open return.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // lets the open go
    if (writer >= 0) ::close(writer);
    open.wait();
    FAIL() << "the registry waited for a writer";
  }
  // The FIFO reads as an empty store: the key is not found, and nothing is thrown.
  EXPECT_EQ(open.get(), "no key");
}

TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNoValue) {
  constexpr int kWritesEach = 200;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Race", true));
  reg.WriteString("Before", "x");  // this process now holds the file's old content

  std::vector<pid_t> children;
  for (const char* prefix : {"A", "B"}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        TRegistry writer;
        // Status 2 if the key cannot be opened, 3 for any exception, and 0 after all 200 writes.
        if (!writer.OpenKey("\\Software\\Race", false)) status = 2;
        for (int i = 0; i < kWritesEach && status == 0; ++i)
          writer.WriteInteger(prefix + std::to_string(i), i);
      } catch (...) {
        status = 3;
      }
      _exit(status);  // no test teardown in the child
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // Before plus 200 values from each child: the parent's reads see what the children wrote after
  // its own write, and neither child lost the other's values.
  EXPECT_EQ(reg.GetValueNames().size(), 1u + 2 * kWritesEach);
  for (int i = 0; i < kWritesEach; ++i) {
    EXPECT_EQ(reg.ReadInteger("A" + std::to_string(i)), i);
    EXPECT_EQ(reg.ReadInteger("B" + std::to_string(i)), i);
  }
}

TEST(RegistryFiles, RootsLiveInTheirFiles) {
  TempDir dir;
  {
    ScopedEnv registry("ZELVIX_REGISTRY", dir.path() + "both");
    // With ZELVIX_REGISTRY set, both roots live in that folder.
    EXPECT_EQ(RegistryFilePath(RegRoot::CurrentUser), dir.path() + "both/user.reg");
    EXPECT_EQ(RegistryFilePath(RegRoot::LocalMachine), dir.path() + "both/system.reg");
  }
  // An empty ZELVIX_REGISTRY counts as unset, so the other variables decide where the files live.
  ScopedEnv registry("ZELVIX_REGISTRY", "");
  ScopedEnv windows("ZELVIX_WINDIR", dir.path() + "windows");
  ScopedEnv home("HOME", dir.path() + "home");
  {
    ScopedEnv config("XDG_CONFIG_HOME", dir.path() + "config");
    // The user file goes in a zelvix folder under XDG_CONFIG_HOME.
    EXPECT_EQ(RegistryFilePath(RegRoot::CurrentUser), dir.path() + "config/zelvix/user.reg");
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
    // A relative XDG_CONFIG_HOME is ignored, and HOME/.config is used instead.
    EXPECT_EQ(RegistryFilePath(RegRoot::CurrentUser), dir.path() + "home/.config/zelvix/user.reg");
  }
  // The machine file goes in the Windows folder.
  EXPECT_EQ(RegistryFilePath(RegRoot::LocalMachine), dir.path() + "windows/system.reg");

  TRegistry machine(RegRoot::LocalMachine);
  ASSERT_TRUE(machine.OpenKey("\\SOFTWARE\\Zones", true));
  machine.WriteInteger("Index", 5);
  // The machine store names its keys under HKEY_LOCAL_MACHINE, with parent sections as in the user
  // file.
  EXPECT_EQ(dir.Read("windows/system.reg"),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zones]\r\n"
            "\"Index\"=dword:00000005\r\n\r\n");
}

}  // namespace
}  // namespace zelvix::platform
