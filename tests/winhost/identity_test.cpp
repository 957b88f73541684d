// What paths name on the machine, whatever they are written with, and the Windows
// names the layer gives host folders when the prefix is reached through a link or a ".".
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace fs = std::filesystem;
using namespace winhost;

namespace {

class IdentityTest : public TempPrefixTest {
 protected:
  void SetUp() override {
    prefix.writeHost("drive_d/Site/Kit Łódź/WinUtil/bin/instsvc.exe", "outil");
    prefix.writeHost("drive_d/Site/Base.fdb", "base");
    SetDrive({'D', kDriveFixed, 0, prefix.host("drive_d")});
    SetDrive({'K', kDriveFixed, 0, prefix.host("drive_d")});  // a second letter, same folder
    fs::create_directory_symlink(prefix.host("drive_d/Site"), prefix.host("drive_d/Lien"));
  }
};

TEST_F(IdentityTest, TheSameFileOrFolderUnderEveryName) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"D:\\Site\\Kit Łódź", "d:\\site\\kit łódź", true},     // folded by the resolver, not by CharUpper
      {"D:\\Site\\Kit Łódź", "D:/Site//Kit Łódź/", true},       // "/" and doubled "\"
      {"D:\\Site\\Kit Łódź", "K:\\Site\\Kit Łódź", true},       // a second drive letter
      {"D:\\Site\\Kit Łódź", "D:\\Lien\\KIT ŁÓDŹ", true},       // a link inside the drive
      {"D:\\Site\\Base.fdb", "K:\\LIEN\\.\\x\\..\\base.FDB", true},
      {"D:\\Site\\Nouvelle.fdb", "k:\\lien\\NOUVELLE.fdb", true},  // not there yet
      {"D:\\Site\\Nouvelle.fdb", "D:\\Site\\Base.fdb", false},
      {"D:\\Site\\Kit Łódź", "D:\\Site", false},
      {"D:\\Site\\Kit Łódź", "\\\\serveur\\partage\\Kit Łódź", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameFile(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST_F(IdentityTest, WhatLiesInsideAFolderUnderEveryName) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  const Case cases[] = {
      {"D:\\Site\\Kit Łódź\\WinUtil\\", "d:\\site\\kit łódź", true},
      {"K:\\Site\\kit łódź\\WinUtil", "D:\\Site\\Kit Łódź", true},
      {"D:\\Lien\\Kit Łódź\\WinUtil\\bin\\instsvc.exe", "K:/Site/", true},
      {"D:\\Site\\Kit Łódź", "D:\\Lien\\kit łódź\\", true},     // a folder holds itself
      {"D:\\Site\\Kit Łódź\\Pas encore\\là.txt", "K:\\SITE", true},
      {"D:\\Site", "D:\\Site\\Kit Łódź", false},
      {"D:\\Site\\Base.fdb", "D:\\Site\\Kit Łódź", false},
      {"D:\\Site\\Base.fdb", "D:\\Site\\Base.fdb", false},     // a file holds nothing
      {"D:\\Site\\Base.fdb", "D:\\Ailleurs", false},            // nor does a missing folder
  };
  for (const Case& c : cases) EXPECT_EQ(LiesInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST_F(IdentityTest, ALinkLiesWhereItStandsAndWhereItLeads) {
  prefix.writeHost("drive_c/Windows/System32/msvcrt.dll", "système");
  fs::create_directories(prefix.host("drive_d/Racine"));
  fs::create_directory_symlink(prefix.host("drive_c/Windows/System32"), prefix.host("drive_d/Racine/UDF"));
  EXPECT_TRUE(IsLink("D:\\Racine\\udf\\"));
  EXPECT_FALSE(IsLink("D:\\Racine"));
  EXPECT_FALSE(IsLink("D:\\Racine\\Absent"));
  EXPECT_TRUE(LiesInside("D:\\Racine\\UDF", "D:\\Racine"));
  EXPECT_TRUE(LiesInside("D:\\Racine\\UDF", "C:\\Windows"));
  EXPECT_TRUE(LiesInside("D:\\Racine\\UDF\\msvcrt.dll", "C:\\Windows\\System32"));
  EXPECT_FALSE(LiesInside("D:\\Racine\\UDF\\msvcrt.dll", "D:\\Racine"));
}

// The prefix named through a link, or with a "." in it: the current folder and every
// host path under a drive (the program's file among them) keep their drive names, not
// a Z:\ path through the host's root.
TEST_F(IdentityTest, HostFoldersKeepTheirDriveNamesWhateverThePrefixIsWrittenWith) {
  const std::string link = prefix.host("lien");  // the prefix itself, named through a link
  fs::create_directory_symlink(prefix.path(), link);
  const std::string saved = prefix.path();
  RemoveDrive('K');
  for (const std::string& written : {link, saved + "/.", link + "/./"}) {
    SCOPED_TRACE(written);
    setenv("WINHOST_PREFIX", written.c_str(), 1);
    ResetForTests();
    SetDrive({'C', kDriveFixed, 0, written + "/drive_c"});
    SetDrive({'D', kDriveFixed, 0, written + "/drive_d"});
    ASSERT_TRUE(SetCurrentDir("D:\\Site\\Kit Łódź"));
    EXPECT_EQ(CurrentDir(), "D:\\Site\\Kit Łódź");
    ASSERT_TRUE(SetCurrentDir("C:\\"));
    EXPECT_EQ(CurrentDir(), "C:\\");
    EXPECT_EQ(ToWinPath(saved + "/drive_c/Windows"), "C:\\Windows");
    EXPECT_EQ(ToWinPath(written + "/drive_c/Windows"), "C:\\Windows");
    // A link inside a drive keeps the name it is given.
    EXPECT_EQ(ToWinPath(written + "/drive_d/Lien"), "D:\\Lien");
    EXPECT_EQ(ToWinPath("/"), "Z:\\");
  }
  setenv("WINHOST_PREFIX", saved.c_str(), 1);
  ResetForTests();
}

// A file's identity, size and last-write time: kept by a rename, not shared by a copy
// (even one that keeps its time); nothing for a folder or a missing file.
TEST_F(IdentityTest, FileInformationKeepsItsIdentityThroughARename) {
  const std::optional<FileInformation> base = GetFileInformation("K:\\Lien\\base.FDB");
  ASSERT_TRUE(base);
  EXPECT_EQ(base->size, 4u);
  struct stat st {};
  ASSERT_EQ(stat(prefix.host("drive_d/Site/Base.fdb").c_str(), &st), 0);
  EXPECT_EQ(base->lastWriteTime, 116444736000000000 + st.st_mtim.tv_sec * 10000000LL + st.st_mtim.tv_nsec / 100);
  ASSERT_TRUE(MoveFile("D:\\Site\\Base.fdb", "D:\\Site\\Renommée.fdb"));
  const std::optional<FileInformation> renamed = GetFileInformation("D:\\Site\\Renommée.fdb");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->volume, base->volume);
  EXPECT_EQ(renamed->index, base->index);
  EXPECT_EQ(renamed->creationTime, base->creationTime);
  EXPECT_EQ(renamed->lastWriteTime, base->lastWriteTime);
  fs::copy_file(prefix.host("drive_d/Site/Renommée.fdb"), prefix.host("drive_d/Site/Copie.fdb"));
  fs::last_write_time(prefix.host("drive_d/Site/Copie.fdb"), fs::last_write_time(prefix.host("drive_d/Site/Renommée.fdb")));
  const std::optional<FileInformation> copy = GetFileInformation("D:\\Site\\Copie.fdb");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->lastWriteTime, base->lastWriteTime);
  EXPECT_NE(copy->index, base->index);
  EXPECT_FALSE(GetFileInformation("D:\\Site\\Base.fdb"));
  EXPECT_FALSE(GetFileInformation("D:\\Site"));
  EXPECT_FALSE(GetFileInformation("Q:\\Rien.fdb"));
}

}  // namespace
