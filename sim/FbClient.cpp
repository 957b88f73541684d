/*
 * Wraps the Firebird C client API: attaching and creating databases through parameter blocks,
 * running statements in short transactions, and turning result columns into text. Each Connection
 * call starts its own transaction. WithStatement holds the allocate, prepare, run, free and commit
 * sequence shared by ExecuteBatch and Query, and rolls back on any exception. Every API call fills
 * a status vector, which Check turns into an FbError. SummarizeTables builds on Query to
 * fingerprint tables, and the service-manager helpers parse tagged answer buffers.
 */
#include "sim/FbClient.h"

#include <ibase.h>

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "fib/pFIB.h"

namespace kitsim {
namespace {

// fb_interpret advances pvector through the status vector one message per call, so the messages
// are joined with newlines. The reported code is status[1], the first error code.
[[noreturn]] void Throw(const ISC_STATUS* status) {
  std::string text;
  const ISC_STATUS* pvector = status;
  char buffer[1024];
  while (fb_interpret(buffer, sizeof buffer, &pvector) > 0) {
    if (!text.empty()) text += "\n";
    text += buffer;
  }
  throw FbError(static_cast<long>(status[1]), text.empty() ? "Firebird error" : text);
}

// A status vector signals an error when its first element is 1 and its second is non-zero; any
// other status passes.
void Check(const ISC_STATUS* status) {
  if (status[0] == 1 && status[1] != 0) Throw(status);
}

// Builds a parameter block (DPB or SPB): a version byte, then tagged items.
class ParamBlock {
 public:
  explicit ParamBlock(char version) { bytes_.push_back(version); }
  // Each item is the tag, one length byte, then the value bytes; e.g. user "SYSDBA" adds the tag,
  // 6 and six characters.
  void Add(char tag, const std::string& value) {
    bytes_.push_back(tag);
    bytes_.push_back(static_cast<char>(value.size()));
    bytes_ += value;
  }
  const char* data() const { return bytes_.data(); }
  // Narrowed to short because the attach and create calls take the block length as a short.
  short size() const { return static_cast<short>(bytes_.size()); }

 private:
  std::string bytes_;
};

// The client library turns file names into the process locale's character set before it
// sends them; host paths are UTF-8, so the locale's character type must be UTF-8 too.
void EnsureUtf8Locale() {
  // The static initializer makes the check run once per process, thread-safe under C++11 rules;
  // later calls do nothing.
  static const bool done = [] {
    const char* codeset = nl_langinfo(CODESET);
    // Only LC_CTYPE changes, so the process's number and time formatting stay as they were.
    if (codeset == nullptr || std::string(codeset) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
    return true;
  }();
  (void)done;
}

std::string DpbOf(const Credentials& who, int pageSize, bool create) {
  EnsureUtf8Locale();
  ParamBlock dpb(isc_dpb_version1);
  // The value is empty: the tag alone marks the file name as UTF-8.
  dpb.Add(isc_dpb_utf8_filename, "");  // host paths are UTF-8
  dpb.Add(isc_dpb_user_name, who.user);
  dpb.Add(isc_dpb_password, fib::PasswordBytes(who.password));  // UTF-8, as the block
  dpb.Add(isc_dpb_lc_ctype, "ISO8859_1");
  if (!who.role.empty()) dpb.Add(isc_dpb_sql_role_name, who.role);
  if (create) {
    char page[4];
    // The page size goes in as four bytes, least significant first; e.g. 4096 gives 00 10 00 00.
    for (int i = 0; i < 4; ++i) page[i] = static_cast<char>((pageSize >> (8 * i)) & 0xff);
    dpb.Add(isc_dpb_page_size, std::string(page, 4));
    dpb.Add(isc_dpb_set_db_charset, "ISO8859_1");
    // Dialect 3 as one byte, the same dialect the DSQL calls below pass.
    char dialect = 3;
    dpb.Add(isc_dpb_sql_dialect, std::string(&dialect, 1));
  }
  return std::string(dpb.data(), static_cast<std::size_t>(dpb.size()));
}

// XSQLDA with owned buffers for every column.
struct Sqlda {
  // A count of zero or less still allocates one XSQLVAR, so sqln is at least 1.
  explicit Sqlda(int n) : raw(static_cast<XSQLDA*>(::operator new(XSQLDA_LENGTH(n > 0 ? n : 1)))) {
    // Zeroing leaves sqld at 0 and every sqldata and sqlind null until a describe and
    // AllocateOutput fill them.
    std::memset(raw, 0, XSQLDA_LENGTH(n > 0 ? n : 1));
    raw->version = SQLDA_VERSION1;
    raw->sqln = static_cast<short>(n > 0 ? n : 1);
  }
  ~Sqlda() { ::operator delete(raw); }
  Sqlda(const Sqlda&) = delete;
  Sqlda& operator=(const Sqlda&) = delete;

  void AllocateOutput() {
    // One buffer per described column; sqldata points into these strings, so they must live as
    // long as the Sqlda is in use.
    buffers.assign(static_cast<std::size_t>(raw->sqld), {});
    nulls.assign(static_cast<std::size_t>(raw->sqld), 0);
    for (int i = 0; i < raw->sqld; ++i) {
      XSQLVAR& v = raw->sqlvar[i];
      std::size_t size = static_cast<std::size_t>(v.sqllen);
      // VARYING columns carry a two-byte length before the text; e.g. a VARCHAR(10) with sqllen 10
      // gets 10 + 2 + 8 = 20 bytes.
      if ((v.sqltype & ~1) == SQL_VARYING) size += 2;
      buffers[static_cast<std::size_t>(i)].assign(size + 8, '\0');
      v.sqldata = buffers[static_cast<std::size_t>(i)].data();
      v.sqlind = &nulls[static_cast<std::size_t>(i)];
      // Setting the low bit makes every column nullable, so the server always writes sqlind and
      // Query can test it.
      v.sqltype = static_cast<short>(v.sqltype | 1);
    }
  }
  XSQLDA* raw;
  std::vector<std::string> buffers;
  std::vector<short> nulls;
};

// A non-negative scale appends that many zeros; a negative one places a decimal point that many
// digits from the right, after padding with leading zeros. E.g. value -5 with scale -2: magnitude
// 5, padded to "005", the point gives "0.05", and the result is "-0.05".
std::string FormatScaled(ISC_INT64 value, short scale) {
  if (scale >= 0) {
    std::string s = std::to_string(value);
    return scale == 0 ? s : s + std::string(static_cast<std::size_t>(scale), '0');
  }
  bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the smallest int64 value from overflowing.
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  std::size_t places = static_cast<std::size_t>(-scale);
  if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
  digits.insert(digits.size() - places, ".");
  return negative ? "-" + digits : digits;
}

template <typename T>
T Load(const char* data) {
  T x;
  // memcpy reads the value whatever the alignment of the column buffer.
  std::memcpy(&x, data, sizeof x);
  return x;
}

std::string FormatReal(double x, int digits) {
  char b[64];
  // Query passes 9 significant digits for float and 17 for double, enough for the text to round
  // back to the same binary value.
  std::snprintf(b, sizeof b, "%.*g", digits, x);
  return b;
}

std::string FormatTm(const std::tm& t, bool date, bool time, unsigned fraction) {
  char buffer[64];
  std::string out;
  if (date) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    out += buffer;
  }
  if (time) {
    // The fraction is printed as four digits of ten-thousandths of a second; e.g. 12:30:05 with
    // fraction 25 prints "12:30:05.0025".
    std::snprintf(buffer, sizeof buffer, "%s%02d:%02d:%02d.%04u", date ? " " : "", t.tm_hour,
                  t.tm_min, t.tm_sec, fraction);
    out += buffer;
  }
  return out;
}

}  // namespace

Connection::Connection(const std::string& server, const std::string& hostPath,
                       const Credentials& who) {
  ISC_STATUS_ARRAY status;
  std::string name = server + ":" + hostPath;
  std::string dpb = DpbOf(who, 0, false);
  isc_db_handle db = 0;
  isc_attach_database(status, 0, name.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
  Check(status);
  // The handle is kept as an integer, so the header needs no Firebird types.
  db_ = static_cast<std::uintptr_t>(db);
}

Connection::~Connection() {
  if (db_ != 0) {
    ISC_STATUS_ARRAY status;
    isc_db_handle db = static_cast<isc_db_handle>(db_);
    // A failed detach is not reported, because a destructor has no way to pass it on.
    isc_detach_database(status, &db);
  }
}

void Connection::Create(const std::string& server, const std::string& hostPath,
                        const Credentials& who, int pageSize) {
  ISC_STATUS_ARRAY status;
  std::string name = server + ":" + hostPath;
  std::string dpb = DpbOf(who, pageSize, true);
  isc_db_handle db = 0;
  isc_create_database(status, 0, name.c_str(), &db, static_cast<short>(dpb.size()), dpb.data(), 0);
  Check(status);
  // Creating the database leaves an attachment open; it is detached at once, and later work goes
  // through a Connection.
  isc_detach_database(status, &db);
  Check(status);
}

void* Connection::StartTransaction() {
  // Read committed with record versions and no wait: a statement sees committed data and fails at
  // once on a lock conflict instead of waiting.
  static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                             isc_tpb_rec_version, isc_tpb_nowait};
  ISC_STATUS_ARRAY status;
  isc_tr_handle trans = 0;
  isc_db_handle db = static_cast<isc_db_handle>(db_);
  isc_start_transaction(status, &trans, 1, &db, static_cast<unsigned short>(sizeof tpb), tpb);
  Check(status);
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(trans));
}

void Connection::Commit(void* handle) {
  ISC_STATUS_ARRAY status;
  isc_tr_handle trans = static_cast<isc_tr_handle>(reinterpret_cast<std::uintptr_t>(handle));
  isc_commit_transaction(status, &trans);
  Check(status);
}

void Connection::Rollback(void* handle) noexcept {
  ISC_STATUS_ARRAY status;
  isc_tr_handle trans = static_cast<isc_tr_handle>(reinterpret_cast<std::uintptr_t>(handle));
  // The status is not checked, so a failing rollback never replaces the exception that the callers
  // rethrow.
  isc_rollback_transaction(status, &trans);
}

void Connection::Execute(const std::string& sql) { ExecuteAll({sql}); }

void Connection::ExecuteAll(const std::vector<std::string>& statements) {
  void* trans = StartTransaction();
  try {
    for (const std::string& sql : statements) {
      ISC_STATUS_ARRAY status;
      isc_db_handle db = static_cast<isc_db_handle>(db_);
      isc_tr_handle tr = static_cast<isc_tr_handle>(reinterpret_cast<std::uintptr_t>(trans));
      // SQL length 0 means the text is null-terminated; 3 is the SQL dialect.
      isc_dsql_execute_immediate(status, &db, &tr, 0, sql.c_str(), 3, nullptr);
      Check(status);
    }
    Commit(trans);
  } catch (...) {
    Rollback(trans);
    throw;
  }
}

void Connection::ExecuteWith(const std::string& sql, const std::vector<Value>& params) {
  // A single parameter row, sent through the batch path.
  ExecuteBatch(sql, {params});
}

template <typename Body>
void Connection::WithStatement(const std::string& sql, void* outSqlda, Body&& body) {
  void* trans = StartTransaction();
  isc_stmt_handle stmt = 0;
  ISC_STATUS_ARRAY status;
  isc_db_handle db = static_cast<isc_db_handle>(db_);
  isc_tr_handle tr = static_cast<isc_tr_handle>(reinterpret_cast<std::uintptr_t>(trans));
  try {
    isc_dsql_allocate_statement(status, &db, &stmt);
    Check(status);
    // With an output XSQLDA given, prepare fills its sqld with the statement's column count, which
    // Query uses to size its real descriptor.
    isc_dsql_prepare(status, &tr, &stmt, 0, sql.c_str(), 3, static_cast<XSQLDA*>(outSqlda));
    Check(status);
    body(tr, stmt);
    isc_dsql_free_statement(status, &stmt, DSQL_drop);
    // stmt is reset after freeing so the catch block does not free it a second time if Commit
    // throws.
    stmt = 0;
    Commit(trans);
  } catch (...) {
    if (stmt != 0) isc_dsql_free_statement(status, &stmt, DSQL_drop);
    Rollback(trans);
    throw;
  }
}

void Connection::ExecuteBatch(const std::string& sql, const std::vector<std::vector<Value>>& rows) {
  WithStatement(sql, nullptr, [&](isc_tr_handle& tr, isc_stmt_handle& stmt) {
    ISC_STATUS_ARRAY status;
    // The first row's size fixes the parameter count. With no rows the count is 0, and the
    // statement is only prepared, described and committed.
    const std::size_t count = rows.empty() ? 0 : rows.front().size();
    Sqlda in(static_cast<int>(count));
    isc_dsql_describe_bind(status, &stmt, 1, in.raw);
    Check(status);
    // The number of placeholders must match; e.g. a statement with two '?' and rows of three
    // values fails before anything executes.
    if (in.raw->sqld != static_cast<short>(count)) throw FbError(0, "parameter count mismatch: " + sql);
    std::vector<short> nulls(count, 0);
    for (const std::vector<Value>& params : rows) {
      if (params.size() != count) throw FbError(0, "parameter count mismatch: " + sql);
      for (std::size_t i = 0; i < count; ++i) {
        XSQLVAR& v = in.raw->sqlvar[i];
        // Every parameter is sent as nullable text, and the server converts it to the column's
        // type.
        v.sqltype = SQL_TEXT + 1;
        v.sqlsubtype = 0;
        v.sqlscale = 0;
        nulls[i] = params[i] ? 0 : -1;
        v.sqlind = &nulls[i];
        // sqldata points into the caller's strings, which outlive this execute call.
        v.sqldata = params[i] ? const_cast<char*>(params[i]->data()) : nullptr;
        v.sqllen = params[i] ? static_cast<short>(params[i]->size()) : 0;
      }
      isc_dsql_execute(status, &tr, &stmt, 3, in.raw);
      Check(status);
    }
  });
}

std::vector<Row> Connection::Query(const std::string& sql) {
  std::vector<Row> rows;
  // A one-column probe learns the column count at prepare time; a second descriptor of that size
  // is then described and given buffers.
  Sqlda probe(1);
  isc_db_handle db = static_cast<isc_db_handle>(db_);
  WithStatement(sql, probe.raw, [&](isc_tr_handle& tr, isc_stmt_handle& stmt) {
    ISC_STATUS_ARRAY status;
    Sqlda out(probe.raw->sqld);
    isc_dsql_describe(status, &stmt, 1, out.raw);
    Check(status);
    out.AllocateOutput();
    isc_dsql_execute(status, &tr, &stmt, 1, nullptr);
    Check(status);
    while (true) {
      ISC_STATUS fetch = isc_dsql_fetch(status, &stmt, 1, out.raw);
      // A fetch result of 100 means there are no more rows; anything else is checked and then read
      // as a row.
      if (fetch == 100) break;
      Check(status);
      Row row;
      for (int i = 0; i < out.raw->sqld; ++i) {
        const XSQLVAR& v = out.raw->sqlvar[i];
        // A negative indicator marks NULL.
        if (*v.sqlind < 0) {
          row.emplace_back(std::nullopt);
          continue;
        }
        const char* data = v.sqldata;
        switch (v.sqltype & ~1) {
          case SQL_TEXT:
            // CHAR values keep their trailing pad spaces up to the full declared length.
            row.emplace_back(std::string(data, static_cast<std::size_t>(v.sqllen)));
            break;
          case SQL_VARYING: {
            unsigned short len;
            // The two-byte length is copied in host byte order.
            std::memcpy(&len, data, 2);
            row.emplace_back(std::string(data + 2, len));
            break;
          }
          case SQL_SHORT: row.emplace_back(FormatScaled(Load<short>(data), v.sqlscale)); break;
          case SQL_LONG: row.emplace_back(FormatScaled(Load<ISC_LONG>(data), v.sqlscale)); break;
          case SQL_INT64: row.emplace_back(FormatScaled(Load<ISC_INT64>(data), v.sqlscale)); break;
          case SQL_FLOAT: row.emplace_back(FormatReal(Load<float>(data), 9)); break;
          case SQL_DOUBLE: row.emplace_back(FormatReal(Load<double>(data), 17)); break;
          case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, data, sizeof ts);
            std::tm t{};
            isc_decode_timestamp(&ts, &t);
            // isc_decode_timestamp fills only whole seconds into the tm, so the ten-thousandths
            // come from the time-of-day field modulo 10000.
            row.emplace_back(FormatTm(t, true, true, ts.timestamp_time % 10000));
            break;
          }
          case SQL_TYPE_DATE: {
            ISC_DATE d;
            std::memcpy(&d, data, sizeof d);
            std::tm t{};
            isc_decode_sql_date(&d, &t);
            row.emplace_back(FormatTm(t, true, false, 0));
            break;
          }
          case SQL_TYPE_TIME: {
            ISC_TIME tt;
            std::memcpy(&tt, data, sizeof tt);
            std::tm t{};
            isc_decode_sql_time(&tt, &t);
            row.emplace_back(FormatTm(t, false, true, tt % 10000));
            break;
          }
          case SQL_BOOLEAN:
            // A zero byte reads as FALSE, any other value as TRUE.
            row.emplace_back(std::string(*data ? "TRUE" : "FALSE"));
            break;
          case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, data, sizeof id);
            isc_blob_handle blob = 0;
            // The blob is read inside the statement's transaction, before WithStatement commits
            // it.
            isc_open_blob2(status, &db, &tr, &blob, &id, 0, nullptr);
            Check(status);
            std::string content;
            char segment[8192];
            unsigned short got = 0;
            while (true) {
              ISC_STATUS r = isc_get_segment(status, &blob, &got, sizeof segment, segment);
              // isc_segment means the buffer filled with part of a segment and more follows; any
              // other non-zero result, including end of blob, stops the loop.
              if (r != 0 && r != isc_segment) break;
              content.append(segment, got);
            }
            isc_close_blob(status, &blob);
            row.emplace_back(std::move(content));
            break;
          }
          default:
            // An unhandled type yields a placeholder naming its type code instead of an error.
            row.emplace_back(std::string("<type ") + std::to_string(v.sqltype & ~1) + ">");
        }
      }
      rows.push_back(std::move(row));
    }
  });
  return rows;
}

std::vector<std::string> Connection::AttachedUsers() {
  ISC_STATUS_ARRAY status;
  isc_db_handle db = static_cast<isc_db_handle>(db_);
  const char items[] = {isc_info_user_names, isc_info_end};
  std::vector<char> buffer(32768);
  isc_database_info(status, &db, sizeof items, items, static_cast<short>(buffer.size()), buffer.data());
  Check(status);
  std::vector<std::string> users;
  std::size_t p = 0;
  // Each item is the tag, a two-byte little-endian length, a one-byte name length and the name.
  // E.g. "SYSDBA" has length 7 and name length 6, so p advances by 10. Parsing stops at the first
  // other tag.
  while (p + 3 <= buffer.size() && static_cast<unsigned char>(buffer[p]) == isc_info_user_names) {
    std::size_t len = static_cast<std::size_t>(isc_vax_integer(&buffer[p + 1], 2));
    std::size_t nameLen = static_cast<unsigned char>(buffer[p + 3]);
    users.emplace_back(&buffer[p + 4], nameLen);
    p += 3 + len;
  }
  return users;
}

std::map<std::string, TableSummary> SummarizeTables(Connection& connection) {
  std::map<std::string, TableSummary> result;
  // Only user tables: system tables have a non-zero flag, and views have view BLR.
  auto tables = connection.Query(
      "select trim(rdb$relation_name) from rdb$relations "
      "where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null");
  for (const Row& t : tables) {
    const std::string name = t[0].value_or("");
    std::string quoted = "\"";
    // Doubling embedded quotes keeps the name a valid quoted identifier; e.g. A"B becomes "A""B".
    for (char c : name) quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    std::vector<std::string> lines;
    for (const Row& r : connection.Query("select * from " + quoted)) {
      std::string line;
      for (const Value& v : r) {
        // A length in front of each value keeps "ab","c" apart from "a","bc".
        if (!v) {
          line += "N;";
        } else {
          line += std::to_string(v->size()) + ":" + *v + ";";
        }
      }
      lines.push_back(std::move(line));
    }
    // Sorting makes the checksum independent of the order in which the server returns rows.
    std::sort(lines.begin(), lines.end());
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a, 64 bits
    for (const std::string& line : lines) {
      for (unsigned char c : line) hash = (hash ^ c) * 1099511628211ULL;
      // A newline byte after each line separates rows, so rows "a" and "b" do not hash like the
      // single row "ab".
      hash = (hash ^ 0x0a) * 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // The table name, trimmed by the query, is the key; the row count and 16 hex digits of the
    // hash form the value.
    result[name] = TableSummary{lines.size(), hex};
  }
  return result;
}

namespace {

class Service {
 public:
  Service(const std::string& server, const Credentials& who) {
    // isc_spb_version, isc_spb_current_version, then the items with 1-byte lengths.
    std::string bytes{static_cast<char>(isc_spb_version), static_cast<char>(isc_spb_current_version)};
    auto add = [&bytes](char tag, const std::string& value) {
      bytes.push_back(tag);
      bytes.push_back(static_cast<char>(value.size()));
      bytes += value;
    };
    add(isc_spb_user_name, who.user);
    add(isc_spb_password, fib::PasswordBytes(who.password));
    add(isc_spb_utf8_filename, "");  // the password is UTF-8
    // Appending "service_mgr" to the server names that server's service manager.
    std::string name = server + ":service_mgr";
    ISC_STATUS_ARRAY status;
    isc_service_attach(status, 0, name.c_str(), &handle_, static_cast<unsigned short>(bytes.size()),
                       bytes.data());
    Check(status);
  }
  ~Service() {
    ISC_STATUS_ARRAY status;
    if (handle_ != 0) isc_service_detach(status, &handle_);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  std::vector<char> Query(const std::string& items) {
    ISC_STATUS_ARRAY status;
    std::vector<char> buffer(16384);
    // No send items are given; the whole 16384-byte answer is returned, and the caller parses it.
    isc_service_query(status, &handle_, nullptr, 0, nullptr, static_cast<unsigned short>(items.size()),
                      items.data(), static_cast<unsigned short>(buffer.size()), buffer.data());
    Check(status);
    return buffer;
  }

 private:
  isc_svc_handle handle_ = 0;
};

}  // namespace

std::string ServiceRootFolder(const std::string& server, const Credentials& who) {
  Service service(server, who);
  std::vector<char> answer = service.Query(std::string(1, static_cast<char>(isc_info_svc_get_env)));
  // The answer starts with the requested tag, then a two-byte length and the path bytes; e.g.
  // length 17 yields 17 characters starting at answer[3].
  if (static_cast<unsigned char>(answer[0]) != isc_info_svc_get_env)
    throw FbError(0, "service manager gave no root folder");
  std::size_t len = static_cast<std::size_t>(isc_vax_integer(&answer[1], 2));
  return std::string(&answer[3], len);
}

int ServiceAttachmentCount(const std::string& server, const Credentials& who) {
  Service service(server, who);
  std::vector<char> answer = service.Query(std::string(1, static_cast<char>(isc_info_svc_svr_db_info)));
  std::size_t p = 0;
  if (static_cast<unsigned char>(answer[p]) != isc_info_svc_svr_db_info)
    throw FbError(0, "service manager gave no database information");
  ++p;
  // Walks the tagged items until the end flag: the attachment count is a four-byte integer after
  // its tag, a database count is skipped as tag plus four bytes, and a database name as tag,
  // two-byte length and name.
  while (p < answer.size() && static_cast<unsigned char>(answer[p]) != isc_info_flag_end) {
    unsigned char tag = static_cast<unsigned char>(answer[p]);
    if (tag == isc_spb_num_att) return static_cast<int>(isc_vax_integer(&answer[p + 1], 4));
    if (tag == isc_spb_num_db) {
      p += 5;
    } else if (tag == isc_spb_dbname) {
      p += 3 + static_cast<std::size_t>(isc_vax_integer(&answer[p + 1], 2));
    } else {
      break;
    }
  }
  // Reached when the items end, or an unknown tag appears, before isc_spb_num_att.
  throw FbError(0, "service manager gave no attachment count");
}

}  // namespace kitsim
