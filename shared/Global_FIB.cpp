/*
 * Holds the database helpers as static members of one instance. The instance is created lazily and
 * deleted at program end by a static keeper. The factory methods build their components inside
 * unique_ptr, so a failure during setup frees the half-built one, then release them to the caller
 * or owner. ConnectDatabase maps three server error codes to French messages.
 */
#include "shared/Global_FIB.h"

#include <memory>

const char* const kGlobalFIBSeparator = "\r-----------------------------\r";

namespace {

// Resource texts of the program.
const char* const kWrongPath = "Le chemin de la base de données est erroné";
const char* const kWrongServer = "L'adresse du serveur de base de données est erronée";
const char* const kShutDown =
    "La base de données n'est pas actuellement en ligne.  Veuillez contacter Ardelvo.";

constexpr std::int32_t kIoError = 335544344;       // input/output error on the database file
constexpr std::int32_t kNetworkError = 335544721;  // network request to the server failed
constexpr std::int32_t kShutdown = 335544528;      // database shut down

TGlobalFIB* gInstance = nullptr;

// Destroys the single instance at program end.
struct InstanceKeeper {
  // The TGlobalFIB destructor sets gInstance back to nullptr, so a later Create makes a new
  // instance.
  ~InstanceKeeper() { delete gInstance; }
} gKeeper;

}  // namespace

TGlobalFIB* TGlobalFIB::Create() {
  if (gInstance == nullptr) gInstance = new TGlobalFIB();
  return gInstance;
}

TGlobalFIB::~TGlobalFIB() {
  if (gInstance == this) gInstance = nullptr;
}

TGlobalFIB* GlobalFIB() { return TGlobalFIB::Create(); }

TpFIBTransaction* TGlobalFIB::CreateTransaction(TComponent* owner, TpFIBDatabase* database,
                                                bool readOnly, bool noWait) {
  auto transaction = std::make_unique<TpFIBTransaction>(owner);
  transaction->SetDefaultDatabase(database);
  transaction->TPBMode = tpbDefault;
  transaction->TimeoutAction = TACommit;
  transaction->TRParams.Add(readOnly ? "read" : "write");
  transaction->TRParams.Add(noWait ? "nowait" : "wait");
  // Record versions are accepted only together with nowait. A waiting transaction gets
  // no_rec_version.
  transaction->TRParams.Add(noWait ? "rec_version" : "no_rec_version");
  transaction->TRParams.Add("read_committed");
  return transaction.release();
}

TpFIBQuery* TGlobalFIB::CreateQuery(TComponent* owner, TpFIBDatabase* database,
                                    TpFIBTransaction* transaction, const std::string& sql) {
  auto query = std::make_unique<TpFIBQuery>(owner);
  query->SetDatabase(database);
  query->SetTransaction(transaction);
  query->SQL.SetText(sql);
  return query.release();
}

TpFIBQuery* TGlobalFIB::CreateQueryAndTransaction(TComponent* owner, TpFIBDatabase* database,
                                                  bool readOnly, const std::string& sql,
                                                  bool noWait) {
  std::unique_ptr<TpFIBQuery> query(CreateQuery(owner, database, nullptr, sql));
  // The query owns the transaction, so freeing the query frees both. If making the transaction
  // throws, the unique_ptr frees the query.
  query->SetTransaction(CreateTransaction(query.get(), database, readOnly, noWait));
  return query.release();
}

void TGlobalFIB::ConnectDatabase(TpFIBDatabase& database) {
  std::string composed;
  try {
    database.SetConnected(true);
  } catch (const EFIBInterBaseError& e) {
    const char* text = nullptr;
    switch (e.IBErrorCode()) {
      case kIoError: text = kWrongPath; break;
      case kNetworkError: text = kWrongServer; break;
      case kShutdown: text = kShutDown; break;
      default:
        // An unlisted server error is rethrown unchanged while the database is disconnected. If
        // the database connected anyway, text stays null, composed stays empty and nothing is
        // raised.
        if (!database.Connected()) throw;
    }
    if (text != nullptr) composed = text + std::string(kGlobalFIBSeparator) + e.IBMessage();
  } catch (const Exception& e) {
    composed = e.ClassName() + kGlobalFIBSeparator + e.Message();
  } catch (const std::exception& e) {
    composed = std::string("Exception") + kGlobalFIBSeparator + e.what();
  }
  // Raises only when the connection did not come up. So even one of the three mapped codes is
  // dropped once the database is connected.
  if (!database.Connected()) throw Exception(composed);
}
