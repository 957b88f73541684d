// The backup and restore steps' archiving of earlier verbose files and their command
// lines for the backup tool.
#include "migration/AjustementFIB_Migration_BD.h"

#include "fib/pFIB.h"
#include "shared/Global_Settings.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace sauvegardebd {

namespace {

// How many archive names, one a second from the time stamp on, are tried.
constexpr int kNomsArchive = 60;

// A character that the interpreter acts on even between double quotes.
bool Refuse(unsigned char c) { return c == '"' || c == '%' || c < 0x20 || c == 0x7F; }

// A character shown in an error line: printable ones between quotes, control
// characters by their code ("#10"), so that the line stays one line.
std::string Visible(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return "#" + std::to_string(c);
  return "'" + std::string(1, static_cast<char>(c)) + "'";
}
std::string Visible(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += c < 0x20 || c == 0x7F ? Visible(c) : std::string(1, static_cast<char>(c));
  return out;
}

// Where the first refused character of value stands (npos when none).
std::size_t PremierRefuse(const std::string& value) {
  for (std::size_t i = 0; i < value.size(); ++i)
    if (Refuse(static_cast<unsigned char>(value[i]))) return i;
  return std::string::npos;
}

// The error line for the first refused character of a value, named by its label; its
// position counts characters, not the bytes of the accented letters before it.
std::string RefusDe(const std::string& label, const std::string& value) {
  const std::size_t i = PremierRefuse(value);
  if (i == std::string::npos) return "";
  std::size_t position = 1;
  for (std::size_t k = 0; k < i; ++k)
    if ((static_cast<unsigned char>(value[k]) & 0xC0) != 0x80) ++position;
  return ">>> " + label + " " + Visible(value) + " : le caractère " + Visible(static_cast<unsigned char>(value[i])) +
         " (position " + std::to_string(position) + ") ne peut pas être passé à gbak";
}

// The tool's sentence when a restored database stays off line, an index not activated.
const char kHorsLigne[] = "Database is not online due to failure to activate one or more indices.";

// The text of one line of the tool's verbose output: without its "gbak:" mark, the
// blanks around it and the line end.
std::string TexteDeGbak(const std::string& line) {
  std::string text = Trim(line);
  if (text.size() >= 5 && winhost::AnsiUpper(text.substr(0, 5)) == "GBAK:") text = Trim(text.substr(5));
  return text;
}

// Whether a line of the tool is its sentence: the sentence alone, or the sentence ended by
// a full stop and what the tool adds after it ("finishing. 11776 bytes written").
bool EstLaPhrase(const std::string& text, const std::string& phrase) {
  if (text.size() < phrase.size() || !AnsiSameText(text.substr(0, phrase.size()), phrase)) return false;
  return text.size() == phrase.size() || text[phrase.size()] == '.';
}

// One argument between double quotes, as the tool's start-up code splits it: the
// backslashes before the closing quote are doubled, or they would escape it.
std::string EntreGuillemets(const std::string& value) {
  std::size_t slashes = 0;
  while (slashes < value.size() && value[value.size() - 1 - slashes] == '\\') ++slashes;
  return "\"" + value + std::string(slashes, '\\') + "\"";
}

}  // namespace

std::string ArchiveSortie(const std::string& prefix, int n) {
  const std::string sortie = FichierSortie(prefix, n);
  if (!FileExists(sortie)) return "";
  const TDateTime now = Now();
  for (int s = 0; s < kNomsArchive; ++s) {
    const std::string archive =
        RepertoireProgramme() + prefix + FormatDateTime("yyyymmddhhnnss", now + s / 86400.0) + ".txt";
    if (FileExists(archive)) continue;
    if (RenameFile(sortie, archive)) return "";
    if (!FileExists(archive)) break;  // not a name taken meanwhile: the file cannot move
  }
  return ">>> Fichier " + sortie + " n'a pas pu être archivé";
}

void EchecSi(TFormVelkarin& form, const std::string& ligne, const std::string& echec) {
  if (ligne.empty()) return;
  form.AjouteLog(ligne, true);
  throw Exception(echec);
}

void LigneGbak::Ajoute(const std::string& argument) {
  if (!texte_.empty()) texte_ += ' ';
  texte_ += argument;
}

LigneGbak& LigneGbak::Mots(const std::string& words) {
  Ajoute(words);
  return *this;
}

LigneGbak& LigneGbak::Chemin(const std::string& label, const std::string& path) {
  if (refus_.empty()) refus_ = RefusDe(label, path);
  Ajoute(EntreGuillemets(path));
  return *this;
}

LigneGbak& LigneGbak::Dossier(const std::string& folder) {
  if (refus_.empty()) refus_ = RefusDe("Dossier de travail", folder);
  return *this;
}

std::string EchecGbak(const std::string& sortie, const std::string& phrase, int exitCode) {
  std::string raisons;
  auto raison = [&](const std::string& text) { raisons += (raisons.empty() ? "" : " ; ") + text; };
  if (exitCode != 0) raison("gbak s'est terminé avec le code " + IntToStr(exitCode));
  // A tool that failed may not have written its file: the code alone then says why.
  if (exitCode == 0 || FileExists(sortie)) {
    TStringList lignes;
    lignes.LoadFromFile(sortie);
    bool terminee = false;
    bool horsLigne = false;
    for (int i = 0; i < lignes.Count(); ++i) {
      const std::string text = TexteDeGbak(lignes.Get(i));
      terminee = terminee || EstLaPhrase(text, phrase);
      horsLigne = horsLigne || EstLaPhrase(text, kHorsLigne);
    }
    if (horsLigne) raison("gbak a écrit \"" + std::string(kHorsLigne) + "\"");
    if (!terminee) raison("la ligne \"" + phrase + "\" manque dans " + sortie);
  }
  return raisons.empty() ? "" : ">>> " + raisons;
}

std::string ErreursDeGbak(const std::string& console, const std::string& sortie) {
  TStringList lignes;
  lignes.SetText(console);
  try {
    if (FileExists(sortie)) {
      TStringList fichier;
      fichier.LoadFromFile(sortie);
      for (int i = 0; i < fichier.Count(); ++i) lignes.Add(fichier.Get(i));
    }
  } catch (const std::exception&) {
    // the console's lines are there all the same
  }
  std::vector<std::string> erreurs;
  for (int i = 0; i < lignes.Count(); ++i) {
    const std::string text = TexteDeGbak(lignes.Get(i));
    if (text.size() >= 6 && AnsiSameText(text.substr(0, 6), "ERROR:") &&
        std::find(erreurs.begin(), erreurs.end(), text) == erreurs.end())
      erreurs.push_back(text);
  }
  std::string out;
  for (const std::string& e : erreurs) out += (out.empty() ? "\"" : " / \"") + e + "\"";
  return out;
}

std::string FichierOrigine(const std::string& fbk) { return ChangeFileExt(fbk, ".origine"); }

namespace {
// The keys of a backup file's record.
const char kCleBase[] = "Base";
const char kCleEmpreinte[] = "EmpreinteSource";
const char kCleRestauration[] = "Restauration";

// The error line of a record that could not be written, with the system's reason.
std::string NonEcrit(const std::string& fbk, const std::exception& e) {
  return ">>> Fichier " + FichierOrigine(fbk) + " n'a pas pu être écrit : " + e.what();
}

std::string Enregistre(const TStringList& lines, const std::string& fbk) {
  try {
    lines.SaveToFile(FichierOrigine(fbk));
    return "";
  } catch (const std::exception& e) {
    return NonEcrit(fbk, e);
  }
}
}  // namespace

Origine LitOrigine(const std::string& fbk) {
  const std::string record = FichierOrigine(fbk);
  if (!FileExists(record)) return {};
  TStringList lines;
  lines.LoadFromFile(record);
  return Origine{lines.Values(kCleBase), lines.Values(kCleEmpreinte), lines.Values(kCleRestauration)};
}

std::string NoteOrigine(const std::string& fbk, const std::string& path, const std::string& empreinte) {
  TStringList lines;
  lines.Add(std::string(kCleBase) + "=" + path);
  lines.Add(std::string(kCleEmpreinte) + "=" + empreinte);
  return Enregistre(lines, fbk);
}

std::string NoteRestauration(const std::string& fbk, const winhost::FileInformation& restored) {
  try {
    TStringList lines;
    lines.LoadFromFile(FichierOrigine(fbk));
    lines.SetValue(kCleRestauration, IdentiteFichier(restored));
    return Enregistre(lines, fbk);
  } catch (const std::exception& e) {
    return NonEcrit(fbk, e);
  }
}

std::string IdentiteFichier(const winhost::FileInformation& info) {
  return std::to_string(info.volume) + ":" + std::to_string(info.index) + ":" + std::to_string(info.creationTime);
}

bool MemeBase(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && winhost::SameFile(a, b);
}

namespace {
const char kUtilisateur[] = "ISC_USER";
const char kMotDePasse[] = "ISC_PASSWORD";
}  // namespace

IdentiteGbak::IdentiteGbak(const std::string& password)
    : user_(winhost::GetEnvironmentVariable(kUtilisateur)), password_(winhost::GetEnvironmentVariable(kMotDePasse)) {
  // The password's bytes by the kit's one rule; the backup tool reads its environment
  // as UTF-8 (the stand-in of gbak.exe sees to it), so they reach the server as they are.
  const std::string bytes = fib::PasswordBytes(password);
  winhost::SetEnvironmentVariable(kUtilisateur, std::string("SYSDBA"));
  winhost::SetEnvironmentVariable(kMotDePasse, bytes);
}

IdentiteGbak::~IdentiteGbak() {
  winhost::SetEnvironmentVariable(kUtilisateur, user_);
  winhost::SetEnvironmentVariable(kMotDePasse, password_);
}

std::string LanceGbak(TFormVelkarin& form, const LigneGbak& gbak, const std::string& root,
                      const std::string& sortie, const std::string& phrase) {
  int code = -1;
  std::string console;
  {
    IdentiteGbak identite(settings::SiteAdminPassword());
    // The tool keeps the site locked while it writes its files, even if the driver stops.
    console = form.RunServerTool(gbak.Texte(), root, &code, true);
  }
  const std::string echec = EchecGbak(sortie, phrase, code);
  if (echec.empty()) return echec;
  const std::string erreurs = ErreursDeGbak(console, sortie);
  return erreurs.empty() ? echec : echec + " ; gbak a écrit : " + erreurs;
}

LigneGbak LigneBackup(const TFormVelkarin& form, int n, const std::string& root) {
  LigneGbak gbak;
  gbak.Mots("gbak.exe -b")
      .Chemin("Fichier source", form.CheminBase(form.DatabaseItem(n)) + ".bkp15")
      .Chemin("Fichier de sauvegarde", FichierSauvegarde(form, n))
      .Mots("-V -Y")
      .Chemin("Fichier de sortie", FichierSortie("output", n))
      .Dossier(root + "bin");
  return gbak;
}

LigneGbak LigneRestore(const TFormVelkarin& form, int n, const std::string& root, std::int32_t pageSize,
                       std::int32_t buffers) {
  LigneGbak gbak;
  gbak.Mots("gbak.exe -c")
      .Chemin("Fichier de sauvegarde", FichierSauvegarde(form, n))
      .Chemin("Fichier restauré", form.CheminBase(form.DatabaseItem(n)) + ".restoring")
      .Mots("-FIX_FSS_DATA ISO8859_1 -FIX_FSS_METADATA ISO8859_1")
      .Mots("-page_size " + IntToStr(pageSize) + " -BUFFERS " + IntToStr(buffers) + " -V -Y")
      .Chemin("Fichier de sortie", FichierSortie("output_restore", n))
      .Dossier(root + "bin");
  return gbak;
}

void VerifieValeursGbak(TFormVelkarin& form, bool backup, bool restore) {
  // Step 7 parks each restored backup file and its record in the working folder: a
  // backup folder that is the working folder would hold the parked files and the new
  // ones under the same names.
  if ((backup || restore) && !form.BackupFolder().empty() &&
      winhost::SameFile(form.BackupFolder(), winhost::CurrentDir()))
    throw Exception("Aucune étape n'a été faite : le dossier des sauvegardes " + form.BackupFolder() +
                    " est le dossier du kit " + winhost::CurrentDir() +
                    ", où la restauration range les sauvegardes faites ; choisissez un autre dossier");
  // The server's root folder is read by the steps themselves: the new server's may not
  // exist yet, and the steps check it again as they run.
  bool refus = false;
  for (int n = 0; n < form.DatabaseCount(); ++n) {
    if (!form.DatabaseChecked(n)) continue;
    for (const std::string& ligne : {backup ? LigneBackup(form, n, "").Refus() : std::string(),
                                     restore ? LigneRestore(form, n, "", 0, 0).Refus() : std::string()}) {
      if (ligne.empty()) continue;
      form.AjouteLog(ligne, true);
      refus = true;
    }
  }
  if (refus) throw Exception("Aucune étape n'a été faite : une valeur ne peut pas être passée à gbak");
}

}  // namespace sauvegardebd
