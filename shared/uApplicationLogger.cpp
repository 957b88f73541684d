/*
 * Keeps the single hub in a file-level pointer that the constructor itself sets, behind a flag
 * that only AppLogger raises. Construction reads the XML file: LoadConfig takes the station's
 * section or else AllStations, LoadSection takes this program's application element in it, and
 * CreateLogger turns each child element into a logger on the owned list that Log walks.
 */
#include "shared/uApplicationLogger.h"

#include <cstdlib>
#include <exception>
#include <memory>

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "rtl/Variants.h"
#include "rtl/XMLDoc.h"
#include "shared/Global_Computer.h"
#include "shared/Global_File.h"
#include "shared/uFileLogger.h"
#include "shared/uMemoryLogger.h"
#include "shared/uWindowsEventLogger.h"
#include "winhost/winhost.h"

namespace {
TApplicationLogger* instance = nullptr;
bool creationAllowed = false;
bool freeAtExitRegistered = false;

void FreeAtExit() { FreeAppLogger(); }

std::string ProgramFolder() { return ExtractFilePath(winhost::ProgramFile()); }
}  // namespace

TApplicationLogger* AppLogger() {
  if (instance != nullptr) return instance;
  // True only around this new expression, so a construction anywhere else raises.
  creationAllowed = true;
  try {
    // The result of new is not kept: the constructor stores itself in instance before it loads the
    // configuration.
    new TApplicationLogger(nullptr);
  } catch (...) {
    // The flag is lowered on failure too; instance stays empty, so the next AppLogger call builds
    // a hub again.
    creationAllowed = false;
    throw;
  }
  creationAllowed = false;
  if (!freeAtExitRegistered) {
    // Registered once the first hub has been made, so that the hub is destroyed at
    // program end before the statics its creation set up (and its loggers use) are gone.
    freeAtExitRegistered = true;
    std::atexit(FreeAtExit);
  }
  return instance;
}

void FreeAppLogger() { delete instance; }

TApplicationLogger::TApplicationLogger(void* /*AOwner*/) {
  if (!creationAllowed)
    throw Exception("Vous devez accéder à la classe TApplicationLogger par le biais de la fonction AppLogger");
  instance = this;
  try {
    LoadConfig(".\\AppLogger.xml");
  } catch (...) {
    // A failed load may already have created some loggers; they are freed and instance emptied
    // here because the destructor does not run for a constructor that throws.
    ClearLoggers();
    instance = nullptr;
    throw;
  }
}

TApplicationLogger::~TApplicationLogger() {
  ClearLoggers();
  if (instance == this) instance = nullptr;
}

void TApplicationLogger::Log(const std::string& Message, std::uint8_t Level, std::int32_t LogSpecifique) {
  // A logger that fails does not keep the line from the others; its error comes after.
  const std::size_t count = Loggers.size();
  std::exception_ptr failure;
  // The count is taken first so a logger added during the loop is not called for this message; the
  // size test also stops the loop if the list shrinks.
  for (std::size_t i = 0; i < count && i < Loggers.size(); ++i) {
    try {
      Loggers[i]->Log(Message, Level, LogSpecifique);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TApplicationLogger::AddLogger(TLogger* Logger) {
  if (Logger == nullptr) return;
  for (TLogger* l : Loggers)
    if (l == Logger) return;
  Loggers.push_back(Logger);
}

int TApplicationLogger::LoggerCount() const { return static_cast<int>(Loggers.size()); }

TLogger* TApplicationLogger::GetLogger(int Index) const {
  if (Index < 0) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return Index < LoggerCount() ? Loggers[static_cast<std::size_t>(Index)] : nullptr;
}

void TApplicationLogger::ClearLoggers() {
  std::vector<TLogger*> loggers;
  // The list is emptied before any delete, so a logger whose destructor logs through the hub finds
  // an empty list rather than the loggers being freed.
  loggers.swap(Loggers);
  for (TLogger* l : loggers) delete l;
}

std::string TApplicationLogger::ApplicationName() {
  std::string name = UpperCase(ExtractFileName(winhost::ProgramFile()));
  // The last four characters go as the extension: "SETUP.EXE" gives "SETUP", and a name of four
  // characters or fewer gives an empty one.
  name = name.size() > 4 ? name.substr(0, name.size() - 4) : "";
  std::string title = winhost::ApplicationTitle();
  // With the title "Setup", "SETUPKIT.EXE" gives "SETUP".
  if (!title.empty() && name.size() >= title.size() && SameText(name.substr(0, title.size()), title))
    name = UpperCase(title);
  return name;
}

bool TApplicationLogger::LoadConfig(const std::string& FileName) {
  try {
    ClearLoggers();
    std::string path = GlobalFile().GetAbsoluteFileName(FileName, ProgramFolder());
    if (!winhost::FileExists(path)) return false;
    TXMLDocument doc;
    doc.LoadFromFile(path);
    doc.SetActive(true);
    if (doc.IsEmptyDoc()) return true;
    IXMLNode root = doc.DocumentElement();
    // Kept as text; LoadSection and CreateLogger compare it as strings, so "1.0" and "1.1" both
    // count as at most "1.2".
    Version = VarToStrStrict(root.Attributes("Version"));
    IXMLNode station = root.FindNode(GetStationName(true, true));
    IXMLNode allStations = root.FindNode("AllStations");
    // The station's own section is used only when LoadSection finds an application entry in it;
    // otherwise the AllStations section is tried.
    if (station && LoadSection(station)) return true;
    if (allStations) LoadSection(allStations);
    return true;
  } catch (const Exception& e) {
    throw Exception("TApplicationLogger : " + e.Message());
  } catch (const std::exception& e) {
    throw Exception(std::string("TApplicationLogger : ") + e.what());
  }
}

bool TApplicationLogger::LoadSection(const IXMLNode& Section) {
  const std::string appName = ApplicationName();
  IXMLNode application;
  for (const IXMLNode& child : Section.ChildNodes()) {
    // Compared exactly, so an ExeName matches only when written in capitals and without extension,
    // as ApplicationName gives it.
    if (child.NodeType() == ntElement && child.NodeName() == "Application" && child.HasAttribute("ExeName") &&
        VarToStr(child.Attributes("ExeName")) == appName) {
      application = child;
      break;
    }
  }
  if (!application && Version <= "1.1") {
    std::string title = winhost::ApplicationTitle();
    if (!title.empty()) application = Section.FindNode(title);
  }
  if (!application) application = Section.FindNode("AllApplications");
  if (!application) return false;
  for (const IXMLNode& element : application.ChildNodes()) CreateLogger(element);
  return true;
}

void TApplicationLogger::CreateLogger(const IXMLNode& Element) {
  const std::string classe = VarToStrStrict(Element.Attributes("class"));
  // Only the low byte is kept: 300 gives 44.
  const auto niveauMax = static_cast<std::uint8_t>(VarToInt(Element.Attributes("NiveauMax")) & 0xFF);
  const std::int32_t logSpecifique = VarToInt(Element.Attributes("LogSpecifique"));
  const bool insertTime = Element.HasAttribute("InsertTime") ? VarToBool(Element.Attributes("InsertTime")) : true;
  const bool insertNiveauLog =
      Element.HasAttribute("InsertNiveauLog") ? VarToBool(Element.Attributes("InsertNiveauLog")) : true;
  const std::string format = Element.HasAttribute("FormatDateTime")
                                 ? VarToStr(Element.Attributes("FormatDateTime"))
                                 : std::string(kDefaultLogDateFormat);
  TStringList options;
  // Version 1.0 gave file settings as attributes; they become the same Name=value option lines
  // that child elements give, ahead of those.
  if (Version == "1.0") {
    if (classe == "TFileLogger") {
      options.Add("FileName=" + VarToStrStrict(Element.Attributes("FileName")));
    } else if (classe == "TMemoryLogger") {
      if (Element.HasAttribute("FileName")) options.Add("FileName=" + VarToStr(Element.Attributes("FileName")));
      if (Element.HasAttribute("MaxLigne")) options.Add("MaxLigne=" + VarToStr(Element.Attributes("MaxLigne")));
    }
  }
  for (const IXMLNode& child : Element.ChildNodes()) options.Add(child.NodeName() + "=" + child.Text());

  std::unique_ptr<TLogger> logger;
  if (classe == "TMemoryLogger")
    logger = std::make_unique<TMemoryLogger>(niveauMax, logSpecifique, &options, insertTime, format, insertNiveauLog);
  else if (classe == "TFileLogger")
    logger = std::make_unique<TFileLogger>(niveauMax, logSpecifique, &options, insertTime, format, insertNiveauLog);
  else if (classe == "TWindowsEventLogger")
    logger = std::make_unique<TWindowsEventLogger>(niveauMax, logSpecifique, &options, insertTime, format,
                                                   insertNiveauLog);
  else if (Version <= "1.2")
    throw Exception("Configuration inattendue (" + classe + ")");
  if (logger) AddLogger(logger.release());
}
