// A full disk under the kit folder: each write of the driver's files that fails says why,
// in the system's words ("There is not enough space on the disk."), beside the text that
// names the file. The kit folder is a small file system of its own, filled before the
// write.
#include <gtest/gtest.h>

#include <functional>

#include "migration/AjustementFIB_Migration_BD.h"
#include "migration/AjustementFIB_Migration_Etat.h"
#include "rtl/IniFiles.h"
#include "rtl/SysUtils.h"
#include "rtl/TextFile.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

const char kDiskFull[] = "There is not enough space on the disk.";

// What a write that fails says: the text of its exception, or the error line it answers.
std::string Said(const std::function<std::string()>& write) {
  try {
    return write();
  } catch (const Exception& e) {
    return e.Message();
  }
}

TEST(FullDisk, EachFailedWriteOfTheKitFolderSaysTheDiskIsFull) {
  KIT_IN_PRIVATE_MOUNTS();
  struct Case {
    const char* what;
    std::function<std::string()> write;
    std::string said;
  };
  const Case cases[] = {
      {"the settings file",
       [] {
         TMemIniFile ini(".\\Velkarin.ini");
         ini.WriteString("Autres config", "SousEtapeTerminee", "1");
         ini.UpdateFile();
         return std::string();
       },
       "Unable to write to C:\\Kit\\Velkarin.ini: " + std::string(kDiskFull)},
      {"the record of step 2",
       [] {
         etat::SetRacineEtape2("C:\\Program Files\\Firebird\\Firebird_1_5\\");
         return std::string();
       },
       "Unable to write to C:\\Kit\\Velkarin_Etat.ini: " + std::string(kDiskFull)},
      {"the record of a backup",
       [] { return sauvegardebd::NoteOrigine("C:\\Kit\\Database0.fbk", "C:\\Data\\Base.fdb", std::string(64, 'a')); },
       ">>> Fichier C:\\Kit\\Database0.origine n'a pas pu être écrit : Cannot create file "
       "\"C:\\Kit\\Database0.origine\". " + std::string(kDiskFull)},
      {"a text file of the run-time library",
       [] {
         TextFile file;
         file.Assign(".\\Velkarin_20260101.log");
         file.Rewrite();
         file.WriteLn("12:00:00: [200] Début");
         file.Close();
         return std::string();
       },
       kDiskFull},
  };
  TempPrefix prefix;
  kittest::FullDisk kit(prefix.host("drive_c/Kit"), 256 * 1024);
  ASSERT_TRUE(winhost::SetCurrentDir("C:\\Kit"));
  prefix.writeHost("drive_c/Kit/Velkarin.ini", "[Autres config]\r\nSousEtapeTerminee=0\r\n");
  kit.Fill();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Said(c.write), c.said);
  }
  // What was there before stays as it was.
  EXPECT_EQ(winhost::ReadFile("C:\\Kit\\Velkarin.ini"), "[Autres config]\r\nSousEtapeTerminee=0\r\n");
  EXPECT_FALSE(winhost::FileExists("C:\\Kit\\Velkarin_Etat.ini"));
  EXPECT_FALSE(winhost::FileExists("C:\\Kit\\Database0.origine"));
  // With the space back, the same writes go through.
  kit.Free();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Said(c.write), "");
  }
  EXPECT_EQ(sauvegardebd::OrigineDe("C:\\Kit\\Database0.fbk"), "C:\\Data\\Base.fdb");
}

}  // namespace
