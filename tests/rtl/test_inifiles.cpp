/*
 * Tests the ini-file classes against a fixture file whose 8-bit letters are Windows-1252 bytes.
 * Lookups ignore letter case on sections and keys, including 8-bit letters given in UTF-8. The
 * tests check the order of sections and keys, and how writes change the file while comments, blank
 * lines and other lines stay. TIniFile changes the file on disk at each write. TMemIniFile keeps
 * the whole file until UpdateFile, merges sections of one name, and must end with the same file as
 * TIniFile. UTF-8 files, a missing file and a write to a missing folder come last.
 */
#include <gtest/gtest.h>

#include "rtl/Classes.h"
#include "rtl/IniFiles.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

// "[ÉtapesToDo]" etc. as the 8-bit bytes of the file.
const std::string kIni =
    "; kept comment\r\n"
    "[\xc9tapesToDo]\r\n"
    "Arr\xeat des postes=1\r\n"
    "Step 2 (C:\\x)=0\r\n"
    "\r\n"
    "[Autres config]\r\n"
    "  BackupPath =  D:\\Backup  \r\n"
    "Quoted=\"  spaced \"\r\n"
    "Hex=0x1F\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "not a key line\r\n"
    "[Empty]\r\n";

// ini is built before SetUp writes the file, so these tests rely on TIniFile reading the file when
// asked rather than when it is built.
class IniFileTest : public TempPrefixTest {
 protected:
  void SetUp() override { prefix.writeHost("drive_c/Kit/Velkarin.ini", kIni); }
  TIniFile ini{"C:\\Kit\\Velkarin.ini"};
};

TEST_F(IniFileTest, ReadsWithoutRegardToLetterCase) {
  // Values lose the blanks around them unless quoted, in which case only the quotes go. Of two
  // keys equal but for case, the first wins. ReadInteger takes a 0x prefix and gives the default
  // for a value that is not a number.
  EXPECT_EQ(ini.ReadString("\xc3\xa9TAPESTODO", "ARR\xc3\x8aT DES POSTES", "?"), "1");
  EXPECT_EQ(ini.ReadString("autres CONFIG", "backuppath", "?"), "D:\\Backup");
  EXPECT_EQ(ini.ReadString("Autres config", "Quoted", "?"), "  spaced ");
  EXPECT_EQ(ini.ReadString("Autres config", "DUP", "?"), "first");
  EXPECT_EQ(ini.ReadString("Autres config", "missing", "def"), "def");
  EXPECT_EQ(ini.ReadString("No section", "x", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("Autres config", "Hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("Autres config", "BackupPath", -1), -1);
  EXPECT_TRUE(ini.ReadBool("\xc3\x89tapesToDo", "Arr\xc3\xaat des postes", false));
}

// Keys come in file order, Dup and dup both kept and the line without "=" skipped. A section with
// no key is listed by ReadSections but counts as absent for SectionExists.
TEST_F(IniFileTest, SectionsAndKeysInFileOrder) {
  TStringList keys;
  ini.ReadSection("Autres config", keys);
  EXPECT_EQ(keys.Lines(), (std::vector<std::string>{"BackupPath", "Quoted", "Hex", "Dup", "dup"}));
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.Lines(), (std::vector<std::string>{"\xc3\x89tapesToDo", "Autres config", "Empty"}));
  EXPECT_TRUE(ini.SectionExists("autres config"));
  EXPECT_FALSE(ini.SectionExists("Empty"));  // no key: absent
  EXPECT_TRUE(ini.ValueExists("\xc3\x89tapesToDo", "step 2 (c:\\x)"));
}

// The erase takes the section's header, its keys and the blank line after it, so the next write to
// it adds a new section at the end. A key written with other letter case replaces the line under
// the new spelling. A new key goes after the section's last line, here the line that is not a key.
TEST_F(IniFileTest, WritesKeepTheRestOfTheFile) {
  ini.EraseSection("\xc3\xa9tapestodo");
  ini.WriteString("\xc3\x89tapesToDo", "Arr\xc3\xaat des postes", "0");
  ini.WriteString("Autres config", "BACKUPPATH", "E:\\");
  ini.WriteInteger("Autres config", "SousEtapeTerminee", 3);
  ini.WriteString("Databases", "srv:C:\\Data\\A.fdb", "1");
  ini.UpdateFile();
  EXPECT_EQ(winhost::ReadFile("C:\\Kit\\Velkarin.ini"),
            "; kept comment\r\n"
            "[Autres config]\r\n"
            "BACKUPPATH=E:\\\r\n"
            "Quoted=\"  spaced \"\r\n"
            "Hex=0x1F\r\n"
            "Dup=first\r\n"
            "dup=second\r\n"
            "not a key line\r\n"
            "SousEtapeTerminee=3\r\n"
            "[Empty]\r\n"
            "[\xc9tapesToDo]\r\n"
            "Arr\xeat des postes=0\r\n"
            "[Databases]\r\n"
            "srv:C:\\Data\\A.fdb=1\r\n");
}

// The same writes through TMemIniFile: the file is untouched until UpdateFile, which
// writes what the writes one by one give.
TEST_F(IniFileTest, MemIniFileWritesTheWholeFileAtUpdateFile) {
  // mem reads the file now. The later writes through ini change the file, and it is then
  // overwritten with other text, so UpdateFile must write mem's own copy and not merge with what
  // is on disk.
  TMemIniFile mem("C:\\Kit\\Velkarin.ini");
  mem.EraseSection("\xc3\xa9tapestodo");
  mem.WriteString("\xc3\x89tapesToDo", "Arr\xc3\xaat des postes", "0");
  mem.WriteString("Autres config", "BACKUPPATH", "E:\\");
  mem.WriteInteger("Autres config", "SousEtapeTerminee", 3);
  mem.WriteString("Databases", "srv:C:\\Data\\A.fdb", "1");
  EXPECT_EQ(mem.ReadString("autres config", "backuppath", "?"), "E:\\");
  EXPECT_EQ(winhost::ReadFile("C:\\Kit\\Velkarin.ini"), kIni);
  // The file as TIniFile leaves it after the same writes.
  ini.EraseSection("\xc3\xa9tapestodo");
  ini.WriteString("\xc3\x89tapesToDo", "Arr\xc3\xaat des postes", "0");
  ini.WriteString("Autres config", "BACKUPPATH", "E:\\");
  ini.WriteInteger("Autres config", "SousEtapeTerminee", 3);
  ini.WriteString("Databases", "srv:C:\\Data\\A.fdb", "1");
  const std::string written = winhost::ReadFile("C:\\Kit\\Velkarin.ini");
  prefix.writeHost("drive_c/Kit/Velkarin.ini", "[Other]\r\nx=1\r\n");
  mem.UpdateFile();
  EXPECT_EQ(winhost::ReadFile("C:\\Kit\\Velkarin.ini"), written);
}

// [A] and [a] are one section holding all their keys in order, and the two [B] headers are one
// section too.
TEST(MemIniFile, SectionsOfOneNameAreOneAndAreWrittenOnce) {
  TempPrefix prefix;
  prefix.writeHost("drive_c/x.ini",
                   "; top\r\n[A]\r\nk=1\r\nj=1\r\n\r\n[B]\r\nb=1\r\n[a]\r\nK=2\r\nm=3\r\n; in the second A\r\n[B]\r\n");
  TMemIniFile ini("C:\\x.ini");
  TStringList keys;
  ini.ReadSection("A", keys);
  EXPECT_EQ(keys.Lines(), (std::vector<std::string>{"k", "j", "K", "m"}));
  EXPECT_EQ(ini.ReadString("A", "K", "?"), "1");  // the first of two equal keys
  EXPECT_EQ(ini.ReadString("A", "m", "?"), "3");
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.Lines(), (std::vector<std::string>{"A", "B"}));
  ini.WriteString("a", "k", "5");
  // UpdateFile writes each section once, in order of first appearance, with all of its lines,
  // comment and blank line included. So the second A's lines follow the first's and B comes after
  // them.
  ini.UpdateFile();
  EXPECT_EQ(winhost::ReadFile("C:\\x.ini"),
            "; top\r\n[A]\r\nk=5\r\nj=1\r\n\r\nK=2\r\nm=3\r\n; in the second A\r\n[B]\r\nb=1\r\n");
  // Erasing A also takes its blank line and the comment inside it, leaving the top comment and B.
  ini.EraseSection("A");
  ini.UpdateFile();
  EXPECT_EQ(winhost::ReadFile("C:\\x.ini"), "; top\r\n[B]\r\nb=1\r\n");
}

// A file saved in UTF-8 by a text editor, with or without a byte-order mark, reads as the
// file in the ANSI code page; what is written is in the ANSI code page.
TEST(IniFile, FileSavedInUtf8) {
  TempPrefix prefix;
  const std::string text = "[\xc3\x89tapesToDo]\r\nD\xc3\xa9sinstallation FB 1.5=0\r\n[Databases]\r\nsrv:D:\\Donn\xc3\xa9" "es\\PACS principal.fdb=1\r\n";
  // The same text as ANSI bytes, as UTF-8, and as UTF-8 with a byte-order mark. Each must read the
  // same, and UpdateFile must write the ANSI bytes with the mark dropped.
  for (const std::string& bytes : {winhost::Utf8ToAnsi(text), text, "\xEF\xBB\xBF" + text}) {
    prefix.writeHost("drive_c/x.ini", bytes);
    TIniFile ini("C:\\x.ini");
    EXPECT_FALSE(ini.ReadBool("\xc3\x89tapesToDo", "D\xc3\xa9sinstallation FB 1.5", true)) << bytes;
    TStringList keys;
    ini.ReadSection("Databases", keys);
    EXPECT_EQ(keys.Lines(), (std::vector<std::string>{"srv:D:\\Donn\xc3\xa9" "es\\PACS principal.fdb"})) << bytes;
    TMemIniFile mem("C:\\x.ini");
    mem.UpdateFile();
    EXPECT_EQ(winhost::ReadFile("C:\\x.ini"), winhost::Utf8ToAnsi(text)) << bytes;
  }
}

TEST(IniFile, MissingFileGivesDefaultsAndIsCreatedAtTheFirstWrite) {
  TempPrefix prefix;
  ASSERT_TRUE(winhost::SetCurrentDir("C:\\"));
  // The relative name is made full against the current folder at construction.
  TIniFile ini(".\\New.ini");
  EXPECT_EQ(ini.FileName(), "C:\\New.ini");
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
  ini.EraseSection("S");  // nothing to erase, nothing written
  EXPECT_FALSE(winhost::FileExists(ini.FileName()));
  // The first write creates the file with its section, and true is written as 1.
  ini.WriteBool("S", "K", true);
  EXPECT_EQ(winhost::ReadFile(ini.FileName()), "[S]\r\nK=1\r\n");
}

TEST(IniFile, RefusedWriteRaises) {
  TempPrefix prefix;
  TIniFile ini("C:\\No\\Such\\Folder\\x.ini");
  try {
    ini.WriteString("S", "K", "v");
    FAIL();
  } catch (const EIniFileException& e) {
    // The message joins the file name with the system's text for the failure.
    EXPECT_EQ(e.Message(), "Unable to write to C:\\No\\Such\\Folder\\x.ini: The system cannot find the path specified.");
  }
}

}  // namespace
