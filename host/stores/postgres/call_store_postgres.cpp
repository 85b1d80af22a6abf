#include "host/stores/postgres/call_store_postgres.h"
#include "host/stores/postgres/call_store_postgres_wait.h"
#include "host/stores/db_target.h"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace kalvenor::host {
namespace {

// Taken by every host while it creates the tables, so that hosts starting
// at once do not race; any fixed number serves.
constexpr char kSchemaLock[] = "SELECT pg_advisory_xact_lock(4837265019)";
constexpr char kMissingTables[] =
    "SELECT to_regclass('calls') IS NULL, to_regclass('calls_file_export') IS NULL,"
    " to_regclass('call_conflicts') IS NULL, to_regclass('schema_version') IS NULL";
// The schema version this host writes and reads.
constexpr int kSchemaVersion = 1;
constexpr char kCreateTable[] =
    "CREATE TABLE calls ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " aoc_server text NOT NULL,"
    " start text NOT NULL,"
    " duration_s bigint NOT NULL,"
    " number text NOT NULL,"
    " called text NOT NULL,"
    " amount double precision,"
    " UNIQUE (aoc_server, number, called, start, duration_s))";
constexpr char kCreateExportTable[] =
    "CREATE TABLE calls_file_export ("
    " aoc_server text NOT NULL,"
    " file text NOT NULL,"
    " last_id bigint NOT NULL,"
    " size bigint NOT NULL,"
    " PRIMARY KEY (aoc_server, file))";
// A delivery of a stored call with another amount: the stored row is kept,
// the delivery lands here, once per delivered amount.
constexpr char kCreateConflictsTable[] =
    "CREATE TABLE call_conflicts ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " aoc_server text NOT NULL,"
    " start text NOT NULL,"
    " duration_s bigint NOT NULL,"
    " number text NOT NULL,"
    " called text NOT NULL,"
    " stored_amount double precision,"
    " delivered_amount double precision,"
    " delivered_at timestamp with time zone NOT NULL DEFAULT now());"
    "CREATE INDEX call_conflicts_key ON call_conflicts (aoc_server, number, called, start, duration_s)";
constexpr char kCreateVersionTable[] =
    "CREATE TABLE schema_version (version integer NOT NULL);"
    "INSERT INTO schema_version (version) VALUES (1)";
constexpr char kStatementLimit[] = "SET statement_timeout = '60s'";
// The move of a former key's rows to the canonical key.
constexpr char kFormerRows[] = "SELECT EXISTS (SELECT 1 FROM calls WHERE aoc_server = $1)";
constexpr char kMoveCalls[] =
    "UPDATE calls AS c SET aoc_server = $1 WHERE c.aoc_server = $2 AND NOT EXISTS (SELECT 1 FROM calls AS n"
    " WHERE n.aoc_server = $1 AND n.number = c.number AND n.called = c.called AND n.start = c.start"
    " AND n.duration_s = c.duration_s)";
constexpr char kMoveMarks[] =
    "UPDATE calls_file_export AS e SET aoc_server = $1 WHERE e.aoc_server = $2 AND NOT EXISTS (SELECT 1 FROM"
    " calls_file_export AS n WHERE n.aoc_server = $1 AND n.file = e.file)";
constexpr char kMoveConflicts[] = "UPDATE call_conflicts SET aoc_server = $1 WHERE aoc_server = $2";
constexpr char kReadVersion[] = "SELECT coalesce(max(version), 0) FROM schema_version";
// The columns of a table as "name type [not null] [generated]", one per row.
constexpr char kColumns[] =
    "SELECT attname || ' ' || format_type(atttypid, atttypmod)"
    " || CASE WHEN attnotnull THEN ' not null' ELSE '' END"
    " || CASE WHEN attidentity <> '' OR atthasdef THEN ' generated' ELSE '' END"
    " FROM pg_attribute WHERE attrelid = $1::regclass AND attnum > 0 AND NOT attisdropped";
// The unique keys of a table, each as its sorted column names.
constexpr char kUniqueKeys[] =
    "SELECT string_agg(a.attname, ',' ORDER BY a.attname) FROM pg_index i"
    " CROSS JOIN LATERAL unnest(i.indkey) AS k(attnum)"
    " JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum"
    " WHERE i.indrelid = $1::regclass AND i.indisunique AND i.indpred IS NULL GROUP BY i.indexrelid";
// The rights the host needs, each checked on its own so that a refusal
// names the ones missing.
struct Right {
  const char* table;
  const char* right;
};
constexpr Right kRights[] = {
    {"calls", "SELECT"},          {"calls", "INSERT"},          {"calls_file_export", "SELECT"},
    {"calls_file_export", "INSERT"}, {"calls_file_export", "UPDATE"}, {"call_conflicts", "SELECT"},
    {"call_conflicts", "INSERT"}, {"schema_version", "SELECT"},
};
constexpr char kHasRight[] = "SELECT has_table_privilege($1, $2)";

struct Statement {
  const char* name;
  const char* sql;
  int parameters;
};
// Stores a batch in one statement, so one round trip and one transaction
// of its own: the calls come as arrays ($2 to $6, in the batch's order),
// are inserted with ON CONFLICT DO NOTHING, and a call held already with
// another amount is recorded in call_conflicts. The answer has one row per
// call, in order: whether it was added, whether a held one was seen, and
// its amount. A call that another host committed only while this statement
// waited on its key is neither; kStoredAmount reads that one afterwards.
constexpr Statement kStoreBatch = {
    "store_batch",
    "WITH batch AS (SELECT * FROM unnest($2::text[], $3::bigint[], $4::text[], $5::text[],"
    " $6::double precision[]) WITH ORDINALITY AS b (start, duration_s, number, called, amount, n)),"
    " added AS (INSERT INTO calls (aoc_server, start, duration_s, number, called, amount)"
    " SELECT $1, start, duration_s, number, called, amount FROM batch ORDER BY n"
    " ON CONFLICT (aoc_server, number, called, start, duration_s) DO NOTHING"
    " RETURNING number, called, start, duration_s),"
    // Only the calls that were not added are looked up: a new call costs no
    // second look at the key's index.
    " rest AS (SELECT * FROM batch AS b WHERE NOT EXISTS (SELECT 1 FROM added AS a WHERE a.number = b.number"
    " AND a.called = b.called AND a.start = b.start AND a.duration_s = b.duration_s)),"
    " held AS (SELECT r.n, c.amount FROM rest AS r JOIN calls AS c ON c.aoc_server = $1 AND c.number = r.number"
    " AND c.called = r.called AND c.start = r.start AND c.duration_s = r.duration_s),"
    " kept AS (INSERT INTO call_conflicts (aoc_server, start, duration_s, number, called, stored_amount,"
    " delivered_amount) SELECT $1, r.start, r.duration_s, r.number, r.called, h.amount, r.amount"
    " FROM rest AS r JOIN held AS h ON h.n = r.n WHERE h.amount IS DISTINCT FROM r.amount AND NOT EXISTS"
    " (SELECT 1 FROM call_conflicts AS k WHERE k.aoc_server = $1 AND k.number = r.number AND k.called = r.called"
    " AND k.start = r.start AND k.duration_s = r.duration_s AND k.delivered_amount IS NOT DISTINCT FROM r.amount))"
    " SELECT r.n IS NULL, h.n IS NOT NULL, h.amount, h.amount IS NULL FROM batch AS b"
    " LEFT JOIN rest AS r ON r.n = b.n LEFT JOIN held AS h ON h.n = b.n ORDER BY b.n",
    6};
constexpr Statement kStoredAmount = {
    "amount",
    "SELECT amount, amount IS NULL FROM calls"
    " WHERE aoc_server = $1 AND start = $2 AND duration_s = $3 AND number = $4 AND called = $5",
    5};
constexpr Statement kKeepConflict = {
    "keep_conflict",
    "INSERT INTO call_conflicts (aoc_server, start, duration_s, number, called, stored_amount, delivered_amount)"
    " SELECT $1, $2, $3, $4, $5, $6::double precision, $7::double precision WHERE NOT EXISTS (SELECT 1 FROM"
    " call_conflicts WHERE aoc_server = $1 AND start = $2 AND duration_s = $3 AND number = $4 AND called = $5"
    " AND delivered_amount IS NOT DISTINCT FROM $7::double precision)",
    7};
constexpr Statement kLastId = {"last_id", "SELECT coalesce(max(id), 0) FROM calls WHERE aoc_server = $1", 1};
// In batches, so that a million stored calls never sit in memory at once.
constexpr Statement kStoredAfter = {
    "stored_after",
    "SELECT id, start, duration_s, number, called, amount, amount IS NULL FROM calls"
    " WHERE aoc_server = $1 AND id > $2 ORDER BY id LIMIT 10000",
    2};
constexpr Statement kReadMark = {
    "read_mark", "SELECT last_id, size FROM calls_file_export WHERE aoc_server = $1 AND file = $2", 2};
constexpr Statement kWriteMark = {
    "write_mark",
    "INSERT INTO calls_file_export (aoc_server, file, last_id, size) VALUES ($1, $2, $3, $4)"
    " ON CONFLICT (aoc_server, file) DO UPDATE SET last_id = EXCLUDED.last_id, size = EXCLUDED.size",
    4};
constexpr Statement kStatements[] = {kStoreBatch, kStoredAmount, kKeepConflict, kLastId, kStoredAfter, kReadMark, kWriteMark};

struct ExpectedTable {
  const char* name;
  std::vector<std::string> columns;
  std::string key;
};
const ExpectedTable kExpected[] = {
    {"calls",
     {"id bigint not null generated", "aoc_server text not null", "start text not null",
      "duration_s bigint not null", "number text not null", "called text not null", "amount double precision"},
     "aoc_server,called,duration_s,number,start"},
    {"calls_file_export",
     {"aoc_server text not null", "file text not null", "last_id bigint not null", "size bigint not null"},
     "aoc_server,file"},
    {"call_conflicts",
     {"aoc_server text not null", "start text not null", "duration_s bigint not null", "number text not null",
      "called text not null", "stored_amount double precision", "delivered_amount double precision",
      "delivered_at timestamp with time zone not null generated"},
     ""},
    {"schema_version", {"version integer not null"}, ""},
};

// Why the connection string is refused, or empty: a password, an SSL key's
// password, or either of them in a connection string given as the
// database's name (which libpq would send as the name and repeat in its
// errors).
std::string FindSecret(const std::string& conninfo, int depth = 0) {
  char* parse_error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &parse_error);
  if (parsed == nullptr) {
    std::string cause = parse_error != nullptr ? std::string(parse_error) : std::string("out of memory");
    PQfreemem(parse_error);
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.pop_back();
    // libpq's cause may quote the text: it is masked too.
    return depth == 0 ? "cannot read the database connection string: " + MaskSecrets(cause)
                      : "the database name is itself a connection string that libpq cannot read";
  }
  std::string found;
  std::string nested;
  for (const PQconninfoOption* option = parsed; option->keyword != nullptr; ++option) {
    if (option->val == nullptr) continue;
    const std::string_view keyword = option->keyword;
    if (keyword == "password" || keyword == "sslpassword") found = keyword;
    if (keyword == "dbname" && IsPostgresTarget(option->val)) nested = option->val;
  }
  PQconninfoFree(parsed);
  if (found.empty() && !nested.empty()) {
    if (depth > 0) return "the database name holds connection strings within each other; give one string";
    const std::string inner = FindSecret(nested, depth + 1);
    if (!inner.empty()) return inner;
    return "the database name is itself a connection string (dbname='host=...'): give its settings in the "
           "connection string itself";
  }
  if (found.empty()) return std::string();
  return "the database connection string holds " + std::string(found == "password" ? "a password" : "an sslpassword") +
         (depth > 0 ? " (in the database name)" : "") +
         ": give it in libpq's password file (~/.pgpass or PGPASSFILE) or in PGPASSWORD (for an SSL key: a key "
         "without a passphrase, readable by the host's user only), never on the command line";
}

// Whether a failed connection may heal by itself: the server could not be
// reached, is starting or stopping, or is full. A refused login, a missing
// database or role, or a bad setting needs a person. libpq's own texts
// (C locale) are the only sign it gives.
bool Unreachable(const std::string& why) {
  static const char* const kCauses[] = {
      "Connection refused",           "No such file or directory",         "timeout expired",
      "Connection timed out",         "could not translate host name",     "Name or service not known",
      "Temporary failure in name",    "Network is unreachable",            "No route to host",
      "the database system is starting up", "the database system is shutting down",
      "the database system is in recovery mode", "the database system is not yet accepting connections",
      "server closed the connection unexpectedly", "sorry, too many clients already",
      "Connection reset by peer",     "the database gave no answer within",
  };
  for (const char* cause : kCauses) {
    if (why.find(cause) != std::string::npos) return true;
  }
  return false;
}

// libpq's messages end with a line feed and may run over lines.
std::string Trimmed(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // One line for the log: line feeds and libpq's tabs become blanks.
  for (char& c : text) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return text;
}

std::string AmountText(double amount) {
  if (std::isinf(amount)) return amount > 0 ? "Infinity" : "-Infinity";
  return FormatAmount(amount);
}

double ReadAmount(PGresult* result, int row, int column, int null_column) {
  if (std::string_view(PQgetvalue(result, row, null_column)) == "t") return std::nan("");
  const char* text = PQgetvalue(result, row, column);
  const char* end = text + std::strlen(text);
  double amount = std::nan("");
  std::from_chars(text, end, amount);
  return amount;
}

int64_t ReadInteger(PGresult* result, int row, int column) {
  const char* text = PQgetvalue(result, row, column);
  int64_t value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

bool SameAmount(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// An element of an array literal: quoted, with quote and backslash escaped.
void AppendElement(std::string* array, const std::string& text) {
  array->push_back(array->empty() ? '{' : ',');
  array->push_back('"');
  for (const char c : text) {
    if (c == '"' || c == '\\') array->push_back('\\');
    array->push_back(c);
  }
  array->push_back('"');
}

void AppendNumber(std::string* array, const std::string& text) {
  array->push_back(array->empty() ? '{' : ',');
  array->append(text);
}

}  // namespace

PostgresCallStore::~PostgresCallStore() {
  if (conn_ != nullptr) PQfinish(conn_);
}

void PostgresCallStore::Fail(PGresult* result) {
  const char* message = result != nullptr ? PQresultErrorMessage(result) : nullptr;
  if (message != nullptr && *message != '\0') {
    last_error_ = Trimmed(message);
  } else if (!wait_error_.empty()) {
    last_error_ = wait_error_;
  } else {
    last_error_ = conn_ != nullptr ? Trimmed(PQerrorMessage(conn_)) : "the connection to the database is closed";
  }
  if (last_error_.empty()) last_error_ = "the database gave no answer";
}

PGresult* PostgresCallStore::Await(bool sent) {
  wait_error_.clear();
  if (!sent) {
    wait_error_ = conn_ != nullptr ? Trimmed(PQerrorMessage(conn_)) : "the connection to the database is closed";
    return nullptr;
  }
  bool abandoned = false;
  PGresult* result = AwaitResult(conn_, limits_, &wait_error_, &abandoned);
  wait_error_ = Trimmed(wait_error_.c_str());
  if (abandoned) {
    // The statement may still run; the session is given up, and the server
    // ends it when it sees the connection closed.
    PQfinish(conn_);
    conn_ = nullptr;
  }
  return result;
}

PGresult* PostgresCallStore::Exec(const char* sql) { return Await(conn_ != nullptr && PQsendQuery(conn_, sql) == 1); }

PGresult* PostgresCallStore::ExecParams(const char* sql, int count, const char* const* values) {
  return Await(conn_ != nullptr && PQsendQueryParams(conn_, sql, count, nullptr, values, nullptr, nullptr, 0) == 1);
}

bool PostgresCallStore::Connect(std::string* why) {
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (size_t i = 0; i < keywords_.size(); ++i) {
    keywords.push_back(keywords_[i].c_str());
    values.push_back(values_[i].c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectStartParams(keywords.data(), values.data(), 1);
  if (!AwaitConnection(conn_, true, limits_, why) || PQsetnonblocking(conn_, 1) != 0) {
    *why = Trimmed(why->c_str());
    if (why->empty()) *why = Trimmed(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    return false;
  }
  return true;
}

bool PostgresCallStore::Command(const char* sql) {
  PGresult* result = Exec(sql);
  const ExecStatusType status = PQresultStatus(result);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) Fail(result);
  PQclear(result);
  return ok;
}

PGresult* PostgresCallStore::Run(const char* name, int count, const char* const* values) {
  PGresult* result =
      Await(conn_ != nullptr && PQsendQueryPrepared(conn_, name, count, values, nullptr, nullptr, 0) == 1);
  const ExecStatusType status = PQresultStatus(result);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  Fail(result);
  PQclear(result);
  return nullptr;
}

bool PostgresCallStore::Open(const std::string& conninfo, const std::string& server, std::string* error,
                             const std::vector<std::string>& former_servers) {
  conninfo_ = MaskSecrets(conninfo);
  unreachable_ = false;
  server_ = server;
  former_servers_ = former_servers;
  // The string is read by libpq itself, so that every form it accepts is
  // checked for a secret; messages show it masked.
  const std::string refusal = FindSecret(conninfo);
  if (!refusal.empty()) {
    *error = refusal;
    return false;
  }
  // Defaults come before the string, so that the string overrides them;
  // the client encoding comes after it: the host speaks UTF-8 whatever the
  // database's encoding or the role's setting.
  const auto add = [&](const char* keyword, const std::string& value) {
    keywords_.emplace_back(keyword);
    values_.push_back(value);
  };
  // A dead peer or a cut link ends a wait on the network within about a
  // minute instead of the system's TCP time-out of a quarter hour.
  if (std::getenv("PGCONNECT_TIMEOUT") == nullptr) add("connect_timeout", "10");
  add("keepalives", "1");
  add("keepalives_idle", "30");
  add("keepalives_interval", "10");
  add("keepalives_count", "3");
  add("tcp_user_timeout", "60000");
  add("dbname", conninfo);
  add("client_encoding", "UTF8");
  add("fallback_application_name", "kalvenor-host");
  std::string why;
  if (!Connect(&why)) {
    unreachable_ = Unreachable(why) && !(limits_.stop != nullptr && limits_.stop());
    *error = "cannot connect to the database " + conninfo_ + ": " + MaskSecrets(why);
    return false;
  }
  if (!SetUpSession()) {
    *error = "cannot prepare the database " + conninfo_ + ": " + last_error_;
    return false;
  }
  std::string problem;
  if (!PrepareSchema(&problem)) {
    *error = "cannot prepare the database " + conninfo_ + ": " + problem;
    return false;
  }
  if (!Prepare()) {
    *error = "cannot prepare the database " + conninfo_ + ": " + last_error_;
    return false;
  }
  return true;
}

bool PostgresCallStore::PrepareSchema(std::string* problem) {
  const auto failed = [&] {
    *problem = last_error_;
    Command("ROLLBACK");
    return false;
  };
  if (!Command("BEGIN") || !Command(kSchemaLock)) return failed();
  PGresult* missing = Exec(kMissingTables);
  if (PQresultStatus(missing) != PGRES_TUPLES_OK || PQntuples(missing) != 1) {
    Fail(missing);
    PQclear(missing);
    return failed();
  }
  bool missing_table[4];
  for (int i = 0; i < 4; ++i) missing_table[i] = std::string_view(PQgetvalue(missing, 0, i)) == "t";
  PQclear(missing);
  // Only what is missing is created: a role that may not create tables can
  // use tables that their owner made.
  const char* const creates[] = {kCreateTable, kCreateExportTable, kCreateConflictsTable, kCreateVersionTable};
  for (int i = 0; i < 4; ++i) {
    if (missing_table[i] && !Command(creates[i])) return failed();
  }
  for (const std::string& former : former_servers_) {
    if (former != server_ && !MoveFormerKey(former, problem)) {
      Command("ROLLBACK");
      return false;
    }
  }
  if (!Command("COMMIT")) return failed();
  if (!CheckSchema(problem)) return false;
  std::string lacking;
  for (const Right& right : kRights) {
    const char* const values[] = {right.table, right.right};
    PGresult* result = ExecParams(kHasRight, 2, values);
    const bool answered = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
    const bool allowed = answered && std::string_view(PQgetvalue(result, 0, 0)) == "t";
    if (!answered) Fail(result);
    PQclear(result);
    if (!answered) {
      *problem = last_error_;
      return false;
    }
    if (!allowed) lacking += (lacking.empty() ? "" : ", ") + std::string(right.right) + " on " + right.table;
  }
  if (!lacking.empty()) {
    *problem = "the role lacks the rights " + lacking + " (see the operations guide for the grants)";
    return false;
  }
  return CheckVersion(problem);
}

bool PostgresCallStore::CheckVersion(std::string* problem) {
  PGresult* result = Exec(kReadVersion);
  if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1) {
    Fail(result);
    PQclear(result);
    *problem = last_error_;
    return false;
  }
  const int64_t version = ReadInteger(result, 0, 0);
  PQclear(result);
  if (version > kSchemaVersion) {
    *problem = "the database is of schema version " + std::to_string(version) +
               ", written by a newer kalvenor-host; this one knows version " + std::to_string(kSchemaVersion);
    return false;
  }
  return true;
}

// Rows that a host before the canonical key stored under the settings as
// written are moved to this host's key, in the schema transaction: a row
// whose call is stored under the new key already stays where it is.
bool PostgresCallStore::MoveFormerKey(const std::string& former, std::string* problem) {
  const char* const keys[] = {server_.c_str(), former.c_str()};
  PGresult* result = ExecParams(kFormerRows, 1, keys + 1);
  const bool answered = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
  const bool present = answered && std::string_view(PQgetvalue(result, 0, 0)) == "t";
  if (!answered) Fail(result);
  PQclear(result);
  if (!answered) {
    *problem = last_error_;
    return false;
  }
  if (!present) return true;
  int64_t moved[3] = {0, 0, 0};
  const char* const moves[] = {kMoveCalls, kMoveMarks, kMoveConflicts};
  for (int i = 0; i < 3; ++i) {
    result = ExecParams(moves[i], 2, keys);
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
      Fail(result);
      PQclear(result);
      *problem = "the calls of this exchange are stored under the former key \"" + former +
                 "\" and cannot be moved to \"" + server_ + "\": " + last_error_ +
                 "; run the host once with the tables' owner, or give --exchange \"" + former + "\"";
      return false;
    }
    const char* count = PQcmdTuples(result);
    std::from_chars(count, count + std::strlen(count), moved[i]);
    PQclear(result);
  }
  if (!note_.empty()) note_ += "; ";
  note_ += "moved " + std::to_string(moved[0]) + " calls, " + std::to_string(moved[1]) + " calls file marks and " +
          std::to_string(moved[2]) + " conflicts from the former key \"" + former + "\" to \"" + server_ +
          "\"";
  return true;
}

bool PostgresCallStore::CheckSchema(std::string* problem) {
  for (const ExpectedTable& table : kExpected) {
    const char* const name[] = {table.name};
    std::vector<std::string> columns;
    PGresult* result = ExecParams(kColumns, 1, name);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
      Fail(result);
      PQclear(result);
      *problem = last_error_;
      return false;
    }
    for (int row = 0; row < PQntuples(result); ++row) columns.emplace_back(PQgetvalue(result, row, 0));
    PQclear(result);
    for (const std::string& column : table.columns) {
      bool present = false;
      for (const std::string& found : columns) present = present || found == column;
      if (!present) {
        *problem = "the table " + std::string(table.name) + " is not the one kalvenor-host made: it has no column \"" +
                   column + "\"";
        return false;
      }
    }
    result = ExecParams(kUniqueKeys, 1, name);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
      Fail(result);
      PQclear(result);
      *problem = last_error_;
      return false;
    }
    bool keyed = false;
    for (int row = 0; row < PQntuples(result); ++row) keyed = keyed || table.key == PQgetvalue(result, row, 0);
    PQclear(result);
    if (!keyed && !table.key.empty()) {
      *problem = "the table " + std::string(table.name) + " is not the one kalvenor-host made: it has no unique key on (" +
                 table.key + ")";
      return false;
    }
  }
  return true;
}

bool PostgresCallStore::Prepare() {
  for (const Statement& statement : kStatements) {
    PGresult* result = Await(conn_ != nullptr && PQsendPrepare(conn_, statement.name, statement.sql, statement.parameters, nullptr) == 1);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok) Fail(result);
    PQclear(result);
    if (!ok) return false;
  }
  return true;
}

// Every statement runs under a time limit: the role's or the database's
// setting when there is one, else kStatementLimit.
bool PostgresCallStore::SetUpSession() {
  PGresult* result = Exec("SHOW statement_timeout");
  const bool answered = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
  const bool unlimited = answered && std::string_view(PQgetvalue(result, 0, 0)) == "0";
  if (!answered) Fail(result);
  PQclear(result);
  if (!answered) return false;
  return !unlimited || Command(kStatementLimit);
}

bool PostgresCallStore::Reconnect() {
  // A statement that failed on a working connection is not the
  // connection's fault; after a stop nothing is tried again.
  if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return false;
  if (limits_.stop != nullptr && limits_.stop()) return false;
  const std::string cause = last_error_;
  std::string why;
  bool connected = false;
  if (conn_ == nullptr) {
    connected = Connect(&why);
  } else if (PQresetStart(conn_) == 1 && AwaitConnection(conn_, false, limits_, &why) &&
             PQsetnonblocking(conn_, 1) == 0) {
    connected = true;
  } else if (why.empty()) {
    why = Trimmed(PQerrorMessage(conn_));
  }
  if (!connected) {
    last_error_ = "the connection was lost (" + cause + ") and cannot be made again: " + Trimmed(why.c_str());
    return false;
  }
  // Prepared statements and settings live in the session that is gone.
  if (!SetUpSession() || !Prepare()) return false;
  note_ = "the connection to the database " + conninfo_ + " was lost (" + cause + "); connected again";
  return true;
}

bool PostgresCallStore::StoreBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) {
  return SendBatch(calls) && FinishBatch(calls, outcomes);
}

// The batch's arrays: texts quoted, amounts that are not numbers as NULL.
void PostgresCallStore::BuildArrays(const std::vector<CallRow>& calls) {
  for (std::string& array : arrays_) {
    array.clear();
    array.reserve(calls.size() * 16);
  }
  for (const CallRow& call : calls) {
    AppendElement(&arrays_[0], call.start);
    AppendNumber(&arrays_[1], std::to_string(call.duration_seconds));
    AppendElement(&arrays_[2], call.number);
    AppendElement(&arrays_[3], call.called);
    AppendNumber(&arrays_[4], std::isnan(call.amount) ? std::string("NULL") : AmountText(call.amount));
  }
  for (std::string& array : arrays_) array.push_back('}');
}

bool PostgresCallStore::SendBatch(const std::vector<CallRow>& calls) {
  sent_ = false;
  if (keywords_.empty()) {
    last_error_ = "the database is not open";
    return false;
  }
  if (calls.empty()) return true;
  // A connection given up after a stop or the time limit is made again.
  if (conn_ == nullptr && !Reconnect()) return false;
  BuildArrays(calls);
  const char* const values[] = {server_.c_str(),    arrays_[0].c_str(), arrays_[1].c_str(),
                                arrays_[2].c_str(), arrays_[3].c_str(), arrays_[4].c_str()};
  sent_ = PQsendQueryPrepared(conn_, kStoreBatch.name, kStoreBatch.parameters, values, nullptr, nullptr, 0) == 1;
  if (!sent_) {
    Fail(nullptr);
    // Sent again in FinishBatch, on a new connection when this one is gone.
    return true;
  }
  Pump();
  return true;
}

// Sends more of the batch when the socket takes it; costs nothing once all
// of it is sent (the answer comes only after the whole statement).
void PostgresCallStore::Pump() {
  if (sent_ && conn_ != nullptr) PQflush(conn_);
}

bool PostgresCallStore::FinishBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) {
  outcomes->clear();
  if (calls.empty()) return true;
  const char* const values[] = {server_.c_str(),    arrays_[0].c_str(), arrays_[1].c_str(),
                                arrays_[2].c_str(), arrays_[3].c_str(), arrays_[4].c_str()};
  PGresult* result = nullptr;
  if (sent_) {
    sent_ = false;
    result = Await(true);
    if (result != nullptr && PQresultStatus(result) != PGRES_TUPLES_OK) {
      Fail(result);
      PQclear(result);
      result = nullptr;
    } else if (result == nullptr) {
      Fail(nullptr);
    }
  }
  // A server restarted since the last batch shows only when it is used: the
  // batch is sent again once on a new connection. That is safe, since the
  // statement stores each call and each conflict once.
  if (result == nullptr && Reconnect()) result = Run(kStoreBatch.name, kStoreBatch.parameters, values);
  if (result == nullptr) return false;
  if (PQntuples(result) != static_cast<int>(calls.size())) {
    PQclear(result);
    last_error_ = "the database answered the batch of " + std::to_string(calls.size()) + " calls with another count";
    return false;
  }
  outcomes->resize(calls.size());
  std::vector<size_t> unseen;
  for (size_t i = 0; i < calls.size(); ++i) {
    const int row = static_cast<int>(i);
    StoreOutcome& outcome = (*outcomes)[i];
    if (std::string_view(PQgetvalue(result, row, 0)) == "t") {
      outcome.result = StoreResult::kNew;
    } else if (std::string_view(PQgetvalue(result, row, 1)) == "t") {
      outcome.stored_amount = ReadAmount(result, row, 2, 3);
      outcome.result = SameAmount(outcome.stored_amount, calls[i].amount) ? StoreResult::kAlreadyStored
                                                                          : StoreResult::kConflict;
    } else {
      unseen.push_back(i);
    }
  }
  PQclear(result);
  for (const size_t i : unseen) {
    if (!StoreSeenLate(calls[i], &(*outcomes)[i])) {
      outcomes->clear();
      return false;
    }
  }
  return true;
}

// A call that another host committed while the batch waited on its key:
// its amount read now, and a conflict recorded.
bool PostgresCallStore::StoreSeenLate(const CallRow& call, StoreOutcome* outcome) {
  const std::string duration = std::to_string(call.duration_seconds);
  const std::string amount = AmountText(call.amount);
  const char* const values[] = {server_.c_str(),    call.start.c_str(), duration.c_str(), call.number.c_str(),
                                call.called.c_str(), std::isnan(call.amount) ? nullptr : amount.c_str()};
  PGresult* result = Run(kStoredAmount.name, kStoredAmount.parameters, values);
  if (result == nullptr) return false;
  double held = call.amount;
  if (PQntuples(result) == 1) held = ReadAmount(result, 0, 0, 1);
  PQclear(result);
  outcome->stored_amount = held;
  if (SameAmount(held, call.amount)) {
    outcome->result = StoreResult::kAlreadyStored;
    return true;
  }
  outcome->result = StoreResult::kConflict;
  const std::string held_text = AmountText(held);
  const char* const conflict[] = {values[0], values[1], values[2], values[3], values[4],
                                  std::isnan(held) ? nullptr : held_text.c_str(), values[5]};
  result = Run(kKeepConflict.name, kKeepConflict.parameters, conflict);
  PQclear(result);
  return result != nullptr;
}

bool PostgresCallStore::LastRowid(int64_t* rowid) {
  const char* const values[] = {server_.c_str()};
  PGresult* result = Run(kLastId.name, kLastId.parameters, values);
  if (result == nullptr) return false;
  *rowid = PQntuples(result) == 1 ? ReadInteger(result, 0, 0) : 0;
  PQclear(result);
  return true;
}

bool PostgresCallStore::ForEachStoredAfter(int64_t after, const std::function<void(const CallRow&)>& take,
                                           int64_t* last) {
  *last = after;
  for (;;) {
    const std::string from = std::to_string(*last);
    const char* const values[] = {server_.c_str(), from.c_str()};
    PGresult* result = Run(kStoredAfter.name, kStoredAfter.parameters, values);
    if (result == nullptr) return false;
    const int rows = PQntuples(result);
    for (int row = 0; row < rows; ++row) {
      CallRow call;
      call.start = PQgetvalue(result, row, 1);
      call.duration_seconds = ReadInteger(result, row, 2);
      call.number = PQgetvalue(result, row, 3);
      call.called = PQgetvalue(result, row, 4);
      call.amount = ReadAmount(result, row, 5, 6);
      take(call);
      *last = ReadInteger(result, row, 0);
    }
    PQclear(result);
    if (rows == 0) return true;
  }
}

bool PostgresCallStore::ReadExportMark(const std::string& file, bool* found, int64_t* rowid, int64_t* size) {
  *found = false;
  const char* const values[] = {server_.c_str(), file.c_str()};
  PGresult* result = Run(kReadMark.name, kReadMark.parameters, values);
  if (result == nullptr) return false;
  if (PQntuples(result) == 1) {
    *found = true;
    *rowid = ReadInteger(result, 0, 0);
    *size = ReadInteger(result, 0, 1);
  }
  PQclear(result);
  return true;
}

bool PostgresCallStore::WriteExportMark(const std::string& file, int64_t rowid, int64_t size) {
  const std::string id = std::to_string(rowid);
  const std::string bytes = std::to_string(size);
  const char* const values[] = {server_.c_str(), file.c_str(), id.c_str(), bytes.c_str()};
  PGresult* result = Run(kWriteMark.name, kWriteMark.parameters, values);
  PQclear(result);
  return result != nullptr;
}

std::string PostgresCallStore::TakeNote() {
  std::string note;
  note.swap(note_);
  return note;
}

}  // namespace kalvenor::host
