#include "host/collector/stores/postgres/postgres_schema.h"

#include <algorithm>
#include <set>

#include "host/collector/stores/postgres/postgres_tables.h"
#include "host/collector/stores/postgres/postgres_upgrade.h"

namespace kalvenor::host {
namespace {

// Taken by every host while it makes the schema ready; any fixed number
// serves.
constexpr char kSchemaLock[] = "SELECT pg_advisory_xact_lock(4837265019)";
constexpr char kPresent[] = "SELECT to_regclass($1) IS NOT NULL";
constexpr char kReadVersion[] = "SELECT coalesce(max(version), 0) FROM schema_version";
constexpr char kVersionTable[] = "schema_version";

// The rights the host needs, each checked on its own so that a refusal
// names the ones missing.
struct Right {
  const char* table;
  const char* right;
};
constexpr Right kRights[] = {
    {"calls", "SELECT"},          {"calls", "INSERT"},          {"calls_file_export", "SELECT"},
    {"calls_file_export", "INSERT"}, {"calls_file_export", "UPDATE"}, {"call_conflicts", "SELECT"},
    {"call_conflicts", "INSERT"}, {"schema_version", "SELECT"}, {"exchanges", "SELECT"},
    {"exchanges", "INSERT"},      {"refused_calls", "SELECT"},  {"refused_calls", "INSERT"},
};
constexpr char kHasRight[] = "SELECT has_table_privilege($1, $2)";
constexpr char kSchemaThere[] = "SELECT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = $1)";
// The other schemas of the database that hold a table calls of the host's
// (one with the column aoc_server; no session's temporary table); pg_class
// is readable by every role.
constexpr char kElsewhere[] =
    "SELECT string_agg(DISTINCT n.nspname, ', ') FROM pg_class AS c JOIN pg_namespace AS n ON n.oid = c.relnamespace"
    " WHERE c.relname = 'calls' AND c.relkind IN ('r', 'p') AND c.relpersistence <> 't' AND n.nspname <> $1"
    " AND EXISTS (SELECT 1 FROM"
    " pg_attribute AS a WHERE a.attrelid = c.oid AND a.attname = 'aoc_server' AND NOT a.attisdropped)";

bool Present(PostgresConnection& db, std::set<std::string>* present) {
  for (const PostgresTable& table : Tables()) {
    const char* const name[] = {table.name};
    std::string answer;
    if (!db.Value(kPresent, 1, name, &answer)) return false;
    if (answer == "t") present->insert(table.name);
  }
  return true;
}

// Every table there against the form of version; empty when all fit.
std::string CheckTables(PostgresConnection& db, const std::set<std::string>& present, int version) {
  for (const PostgresTable& table : Tables()) {
    if (present.count(table.name) == 0) continue;
    bool failed = false;
    const std::string problem = CheckTable(db, table, version, &failed);
    if (!problem.empty()) return problem;
  }
  return std::string();
}

// The version of the tables there: the version table's; without one (a
// host before it), version 1 when they fit its form, else this version.
// 0 for a database without the host's tables.
bool FoundVersion(PostgresConnection& db, const std::set<std::string>& present, int* version) {
  *version = 0;
  if (present.count(kVersionTable) > 0) {
    std::string text;
    if (!db.Value(kReadVersion, 0, nullptr, &text)) return false;
    *version = std::stoi(text);
  }
  if (*version == 0 && present.count("calls") > 0) *version = CheckTables(db, present, 1).empty() ? 1 : kSchemaVersion;
  return true;
}

// A database that says it is of this version, whose tables are all made
// together, lacks none of them: one missing was dropped, and is not made
// anew.
std::string CheckWhole(const std::set<std::string>& present, int version) {
  if (version < kSchemaVersion || present.count(kVersionTable) == 0) return std::string();
  std::string missing;
  for (const PostgresTable& table : Tables()) {
    if (present.count(table.name) == 0) missing += (missing.empty() ? "" : ", ") + std::string(table.name);
  }
  if (missing.empty()) return std::string();
  return "the database is of schema version " + std::to_string(version) + " but has no table " + missing +
         ": its tables are not the ones kalvenor-host made";
}

bool WriteVersion(PostgresConnection& db, const std::set<std::string>& present, int found) {
  if (found == kSchemaVersion && present.count(kVersionTable) > 0) return true;
  const std::string set = "DELETE FROM schema_version; INSERT INTO schema_version (version) VALUES (" +
                          std::to_string(kSchemaVersion) + ")";
  return db.Command(set.c_str());
}

bool CreateMissing(PostgresConnection& db, const std::string& schema, const std::set<std::string>& present,
                   std::string* problem) {
  std::string made;
  for (const PostgresTable& table : Tables()) {
    if (present.count(table.name) == 0) made += (made.empty() ? "" : ", ") + std::string(table.name);
  }
  if (made.empty()) return true;
  for (const PostgresTable& table : Tables()) {
    if (present.count(table.name) > 0) continue;
    const std::string create = CreateTable(table, TakesNullsNotDistinct(db));
    if (!db.Command(create.c_str())) {
      *problem = "the tables " + made + " are not in schema " + schema + " and cannot be created there: " +
                 db.last_error() + " (create them once as their owner, or set --db-schema to their schema)";
      return false;
    }
  }
  db.AddNote("created the tables " + made + " in schema " + schema);
  return true;
}

// A schema without the host's tables is refused when they are in another
// one: the host would otherwise make a second set.
bool CheckPlace(PostgresConnection& db, const std::string& schema, const std::set<std::string>& present,
                std::string* problem) {
  if (present.count("calls") > 0) return true;
  const char* const name[] = {schema.c_str()};
  std::string there;
  std::string elsewhere;
  if (!db.Value(kSchemaThere, 1, name, &there) || !db.Value(kElsewhere, 1, name, &elsewhere)) {
    *problem = db.last_error();
    return false;
  }
  if (!elsewhere.empty()) {
    *problem = "the host's tables are in schema " + elsewhere + " of this database, not in schema " + schema +
               " where this host uses and creates them: set --db-schema " + elsewhere.substr(0, elsewhere.find(',')) +
               " (or move the tables)";
    return false;
  }
  if (there != "t") {
    *problem = "the schema " + schema + " does not exist in this database (create it, or set --db-schema)";
    return false;
  }
  return true;
}

bool CheckRights(PostgresConnection& db, std::string* problem) {
  std::string lacking;
  for (const Right& right : kRights) {
    const char* const values[] = {right.table, right.right};
    std::string allowed;
    if (!db.Value(kHasRight, 2, values, &allowed)) {
      *problem = db.last_error();
      return false;
    }
    if (allowed != "t") lacking += (lacking.empty() ? "" : ", ") + std::string(right.right) + " on " + right.table;
  }
  if (lacking.empty()) return true;
  *problem = "the role lacks the rights " + lacking + " (see the operations guide for the grants)";
  return false;
}

// The steps within the transaction; false with *problem. The rights are
// checked first when the tables are there (*rights_checked), so that a
// refusal names what is missing rather than the first statement refused.
bool PrepareLocked(PostgresConnection& db, const SchemaPlace& place, std::string* key,
                   std::vector<std::string> former_servers, bool* rights_checked, std::string* problem) {
  std::set<std::string> present;
  int version = 0;
  if (!Present(db, &present)) {
    *problem = db.last_error();
    return false;
  }
  if (!CheckPlace(db, place.schema, present, problem)) return false;
  *rights_checked = present.size() == Tables().size();
  if (*rights_checked && !CheckRights(db, problem)) return false;
  if (!FoundVersion(db, present, &version)) {
    *problem = db.last_error();
    return false;
  }
  if (version > kSchemaVersion) {
    *problem = "the database is of schema version " + std::to_string(version) +
               ", written by a newer kalvenor-host; this one knows version " + std::to_string(kSchemaVersion);
    return false;
  }
  *problem = CheckTables(db, present, version == 0 ? kSchemaVersion : version);
  if (problem->empty()) *problem = CheckWhole(present, version);
  if (!problem->empty()) return false;
  if (version == 1) {
    std::string done;
    if (!UpgradeFromVersion1(db, present, &done, problem)) return false;
    db.AddNote(done);
  }
  if (version > 0 && version < kVersionKeyedSince) {
    std::string done;
    if (!UpgradeKeys(db, present, &done, problem)) return false;
    db.AddNote(done);
  }
  if (version > 0 && version < kSchemaVersion) {
    std::string done;
    if (!UpgradeForms(db, present, std::max(version, kVersion1UpgradeReaches), &done, problem)) return false;
    db.AddNote(done);
  }
  if (!CreateMissing(db, place.schema, present, problem)) return false;
  if (!WriteVersion(db, present, version)) {
    *problem = db.last_error();
    return false;
  }
  if (!ResolveExchange(db, place.url, key, problem)) return false;
  // A name taken from the database moves the URL's own rows too.
  if (*key != place.url) former_servers.push_back(place.url);
  std::set<std::string> moved;
  for (const std::string& former : former_servers) {
    if (former == *key || !moved.insert(former).second) continue;
    if (!MoveFormerKey(db, *key, former, problem)) return false;
  }
  return true;
}

}  // namespace

bool PrepareSchema(PostgresConnection& db, const SchemaPlace& place, std::string* key,
                   const std::vector<std::string>& former_servers, std::string* problem) {
  if (!db.Command("BEGIN") || !db.Command(kSchemaLock)) {
    *problem = db.last_error();
    db.Command("ROLLBACK");
    return false;
  }
  bool rights_checked = false;
  const std::string given = *key;
  if (!PrepareLocked(db, place, key, former_servers, &rights_checked, problem)) {
    *key = given;
    db.Command("ROLLBACK");
    db.TakeNote();
    return false;
  }
  if (!db.Command("COMMIT")) {
    *problem = db.last_error();
    return false;
  }
  return rights_checked || CheckRights(db, problem);
}

}  // namespace kalvenor::host
