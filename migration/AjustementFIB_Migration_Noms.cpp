// The set-aside names of the working folder, written once.
#include "migration/AjustementFIB_Migration_Noms.h"

namespace noms {

namespace {
const std::string kPrefixeFichier = "FB15_";
const std::string kPrefixeUdf = "FB15UDF_";
constexpr int kLongueurNomUdf = 100;
}  // namespace

std::string AsideFile(const std::string& name) { return ".\\" + kPrefixeFichier + name; }

std::string AsideUdf(const std::string& name) { return ".\\" + kPrefixeUdf + name; }

std::string AsideUdfPattern() { return ".\\" + kPrefixeUdf + "*.dll"; }

std::string UdfNameOf(const std::string& entryName) {
  const std::string name = entryName.substr(kPrefixeUdf.size());
  // UTF-8: a character is a lead byte and its continuation bytes.
  std::size_t end = 0;
  for (int characters = 0; end < name.size() && characters < kLongueurNomUdf; ++characters) {
    ++end;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
  }
  return name.substr(0, end);
}

}  // namespace noms
