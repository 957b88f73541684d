// The backup tool's command line of steps 6 and 7, read the way the real command
// interpreter reads "cmd /c "<command>"" before the tool's start-up code splits it: the
// stand-in interpreter of winhost/ does not act on & | < > or %NAME%, so these rules are
// played out here. Then how a run of the tool is judged from its exit code and its
// verbose file.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "migration/AjustementFIB_Migration_BD.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

using sauvegardebd::LigneGbak;

// What the real interpreter runs for the line "cmd /c "<command>"": the arguments of the
// one program it starts, or nullopt when it would do anything else with the line (expand
// a variable, end it at a line break, start a second command, redirect).
std::optional<std::vector<std::string>> RealInterpreter(const std::string& command) {
  std::string line = "\"" + command + "\"";  // as the runner wraps it
  // More than two quotes: the first and the last one go.
  if (std::count(line.begin(), line.end(), '"') > 2) {
    line.erase(line.find_last_of('"'), 1);
    line.erase(0, 1);
  }
  // Variables are expanded and line breaks end the command, inside quotes too.
  if (line.find_first_of("%\r\n") != std::string::npos || line.find('\0') != std::string::npos) return std::nullopt;
  // Outside quotes ^ takes the next character as it is, & | < > start a second command
  // or a redirection; a quote switches between the two.
  std::string program;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '^' && i + 1 < line.size()) {
      program += line[++i];
      continue;
    }
    if (!quoted && (c == '&' || c == '|' || c == '<' || c == '>')) return std::nullopt;
    program += c;
  }
  return winhost::SplitCommandLine(program);
}

LigneGbak Backup(const std::string& source, const std::string& folder = "C:\\FB\\bin") {
  LigneGbak gbak;
  gbak.Mots("gbak.exe -b")
      .Chemin("Fichier source", source)
      .Chemin("Fichier de sauvegarde", "E:\\FBK\\Database0.fbk")
      .Mots("-V -Y")
      .Chemin("Fichier de sortie", "C:\\Kit\\output0.txt")
      .Dossier(folder);
  return gbak;
}

// Values that a real interpreter would act on outside quotes reach the tool as one
// argument each, and the line stays one command.
TEST(VelkarinGbakLine, EachValueOneArgumentOfOneCommand) {
  const char* const sources[] = {
      "D:\\Données\\PACS été.fdb.bkp15",
      "D:\\A & B\\calc.exe & x.fdb.bkp15",
      "D:\\a|b (copie)^1\\x<y>.fdb.bkp15",
      "D:\\Sauvegardes\\",  // a trailing backslash does not escape the quote
      "D:\\base!x;y,z=w@.fdb",
  };
  for (const std::string source : sources) {
    SCOPED_TRACE(source);
    const LigneGbak gbak = Backup(source);
    EXPECT_EQ(gbak.Refus(), "");
    EXPECT_EQ(RealInterpreter(gbak.Texte()),
              (std::vector<std::string>{"gbak.exe", "-b", source, "E:\\FBK\\Database0.fbk", "-V", "-Y",
                                        "C:\\Kit\\output0.txt"}));
  }
}

// A value holding a character that the interpreter acts on inside quotes is refused,
// and the error line says which character of which value.
TEST(VelkarinGbakLine, RefusesWhatQuotesCannotProtect) {
  struct Case {
    std::string source, folder, refusal;
  };
  const std::string ok = "D:\\Data\\PACS.fdb.bkp15";
  const std::string injected = "D:\\Data\\PACS.fdb\" -z -Y \"D:\\Sites\\Kit\\injected.bkp15";
  const Case cases[] = {
      {injected, "C:\\FB\\bin",
       ">>> Fichier source " + injected + " : le caractère '\"' (position 17) ne peut pas être passé à gbak"},
      {"D:\\é\" & calc.exe & \"x", "C:\\FB\\bin",
       ">>> Fichier source D:\\é\" & calc.exe & \"x : le caractère '\"' (position 5) ne peut pas être passé à gbak"},
      {"D:\\%COMSPEC%.fdb", "C:\\FB\\bin",
       ">>> Fichier source D:\\%COMSPEC%.fdb : le caractère '%' (position 4) ne peut pas être passé à gbak"},
      {"D:\\a\nb.fdb", "C:\\FB\\bin",
       ">>> Fichier source D:\\a#10b.fdb : le caractère #10 (position 5) ne peut pas être passé à gbak"},
      {ok, "C:\\F%B\\bin",
       ">>> Dossier de travail C:\\F%B\\bin : le caractère '%' (position 5) ne peut pas être passé à gbak"},
      // The first refused value is the one named.
      {"D:\\%x%", "C:\\F%B\\bin",
       ">>> Fichier source D:\\%x% : le caractère '%' (position 4) ne peut pas être passé à gbak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    EXPECT_EQ(Backup(c.source, c.folder).Refus(), c.refusal);
  }
}

// Done only with exit code 0, the closing phrase as one of the tool's own lines and no
// line of the tool saying that the database is not online; the error line says why.
TEST(VelkarinGbakRun, JudgedByExitCodeOwnLinesAndOnlineState) {
  TempPrefix prefix;
  const std::string sortie = "C:\\output_restore0.txt";
  const std::string phrase = "finishing, closing, and going home";
  const std::string missing = "la ligne \"" + phrase + "\" manque dans " + sortie;
  const std::string offline =
      "gbak a écrit \"Database is not online due to failure to activate one or more indices.\"";
  struct Case {
    const char* name;
    std::string verbose;  // "-": no file
    int code;
    std::string error;  // "" when done
  };
  const Case cases[] = {
      {"done", "gbak:restoring data\r\ngbak:finishing, closing, and going home\r\n", 0, ""},
      {"own line in capitals, blanks around", "GBAK:  FINISHING, CLOSING, AND GOING HOME \n", 0, ""},
      {"full stop and what follows", "gbak:finishing, closing, and going home. 4096 bytes\n", 0, ""},
      {"phrase in a path", "gbak: ERROR:cannot open backup file D:\\finishing, closing, and going home\\x.fbk\n",
       0, ">>> " + missing},
      {"phrase then words", "gbak:finishing, closing, and going home again\n", 0, ">>> " + missing},
      {"exit code", "gbak:finishing, closing, and going home\n", 2, ">>> gbak s'est terminé avec le code 2"},
      {"not online after the phrase",
       "gbak:finishing, closing, and going home\ngbak:Database is not online due to failure to activate one or "
       "more indices.\ngbak:Run gfix -online to bring database online without active indices.\n",
       0, ">>> " + offline},
      {"both", "gbak:finishing, closing, and going home\ngbak:Database is not online due to failure to activate "
               "one or more indices.\n",
       2, ">>> gbak s'est terminé avec le code 2 ; " + offline},
      {"no file, a failed tool", "-", 1, ">>> gbak s'est terminé avec le code 1"},
      {"not started", "-", -1, ">>> gbak s'est terminé avec le code -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winhost::DeleteFile(sortie);
    if (c.verbose != "-") winhost::WriteFile(sortie, c.verbose);
    EXPECT_EQ(sauvegardebd::EchecGbak(sortie, phrase, c.code), c.error);
  }
  // A tool that ended well without writing its file: the read error passes out.
  winhost::DeleteFile(sortie);
  EXPECT_ANY_THROW(sauvegardebd::EchecGbak(sortie, phrase, 0));
}

}  // namespace
