// The backup and restore steps' archiving of earlier verbose files and their command
// lines for the backup tool.
#include "migration/AjustementFIB_Migration_BD.h"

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

LigneGbak& LigneGbak::MotDePasse(const std::string& password) {
  if (refus_.empty() && PremierRefuse(password) != std::string::npos)
    refus_ = ">>> Le mot de passe du site contient un caractère qui ne peut pas être passé à gbak";
  // A blank splits arguments; & | < > ( ) ^ and the others act outside quotes.
  const bool quoted = password.empty() || password.find_first_of(" \t&|<>()^@!,;=") != std::string::npos;
  Ajoute(quoted ? EntreGuillemets(password) : password);
  return *this;
}

LigneGbak& LigneGbak::Dossier(const std::string& folder) {
  if (refus_.empty()) refus_ = RefusDe("Dossier de travail", folder);
  return *this;
}

}  // namespace sauvegardebd
