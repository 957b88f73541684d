// Server access of the driver: root folder and attachment count from the service
// manager, the responsive wait, and the server tools run from the root's "bin" folder.
#include "fib/pFIB.h"
#include "migration/AjustementFIB_Migration.h"
#include "rtl/Messages.h"
#include "shared/Global_FIB.h"
#include "shared/Global_File.h"
#include "shared/Global_Settings.h"
#include "shared/uApplicationLogger.h"
#include "winhost/winhost.h"

namespace {

// Makes the service component active for one query and inactive again however the
// query ends, so that the next query attaches afresh.
class ServiceSession {
 public:
  explicit ServiceSession(TpFIBServerProperties& props) : props_(props) { props_.SetActive(true); }
  ~ServiceSession() {
    try {
      props_.SetActive(false);
    } catch (...) {
      // A failing detach must not hide the query's own error.
    }
  }
  ServiceSession(const ServiceSession&) = delete;
  ServiceSession& operator=(const ServiceSession&) = delete;

 private:
  TpFIBServerProperties& props_;
};

}  // namespace

void TFormVelkarin::GetBaseLocation(std::string& Root) {
  std::string root;
  {
    ServiceSession session(*IBServerProperties);
    IBServerProperties->FetchConfigParams();
    root = IBServerProperties->ConfigParams.BaseLocation;
  }
  Root = root;
  FLastBaseLocation = root;
}

std::int32_t TFormVelkarin::NbAttachments() {
  ServiceSession session(*IBServerProperties);
  IBServerProperties->FetchDatabaseInfo();
  return IBServerProperties->DatabaseInfo.NoOfAttachments;
}

bool TFormVelkarin::BaseOuverteSurServeur(const std::string& path) {
  {
    ServiceSession session(*IBServerProperties);
    IBServerProperties->FetchDatabaseInfo();
  }
  for (const std::string& name : IBServerProperties->DatabaseInfo.DbName) {
    try {
      if (winhost::SameFile(winhost::ToWinPath(name), path)) return true;
    } catch (const std::exception&) {
      // a database on no drive of this machine is not this one
    }
  }
  return false;
}

void TFormVelkarin::Attendre(int Sec) {
  for (long i = 0; i < static_cast<long>(Sec) * 4; ++i) {
    winhost::Sleep(250);
    LetMessagesThrough();
  }
}

std::string TFormVelkarin::RunServerTool(const std::string& CommandLine, const std::string& Root, int* ExitCode,
                                         bool GardeVerrou) {
  std::string output =
      RunCmdLine(CommandLine, Root + "bin", &MemoLines(), ExitCode, GardeVerrou ? FVerrou.get() : nullptr);
  Journal(output, 250);
  return output;
}

bool TFormVelkarin::HasPhrase(const std::string& output, const std::string& phrase) {
  return winhost::AnsiUpper(output).find(winhost::AnsiUpper(phrase)) != std::string::npos;
}

bool TFormVelkarin::ServiceEnMarche(const std::string& Root) {
  return HasPhrase(RunServerTool("instsvc.exe q", Root), "running");
}

void TFormVelkarin::ConnecteBase(const std::string& Db) {
  FIBDatabase->DBName = Db;
  FIBDatabase->ConnectParams.SetUserName("sysdba");
  FIBDatabase->ConnectParams.SetPassword(settings::SiteAdminPassword());
  FIBDatabase->UseLoginPrompt = false;
  TGlobalFIB::ConnectDatabase(*FIBDatabase);
}

std::vector<std::string> TFormVelkarin::UsagersServeur(const std::string& serverName) {
  TpFIBSecurityService& security = *IBSecurityService;
  security.ServerName = serverName;
  security.Protocol = TCP;
  security.Params.Clear();
  security.Params.Add("user_name=sysdba");
  security.Params.Add("password=" + settings::SiteAdminPassword());
  security.SecurityAction = ActionDisplayUser;
  security.SetActive(true);
  try {
    security.DisplayUsers();
  } catch (...) {
    security.SetActive(false);
    throw;
  }
  security.SetActive(false);
  std::vector<std::string> users;
  for (const TUserInfo& user : security.UserInfo) users.push_back(user.UserName);
  return users;
}
