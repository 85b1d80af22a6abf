/*
 * Checks, one table row at a time, when IsPostgresTarget takes a --db value for a connection
 * string and when for a file name.
 */
#include "host/db_target.h"

#include <gtest/gtest.h>

namespace kalvenor::host {
namespace {

TEST(DbTarget, ConnectionStringsAndFileNamesAreToldApart) {
  struct Case {
    const char* db;
    bool postgres;
  };
  // An equals sign alone does not decide: "dbname=calls" is a connection string, but "./dbname=x"
  // and "=calls" are files. "postgresql:calls.db" lacks the two slashes.
  const Case cases[] = {
      {"postgresql://billing.example/calls", true},
      {"postgres:///calls?host=/run/postgresql", true},
      {"host=/run/postgresql dbname=calls", true},
      {"dbname=calls", true},
      {"  service = billing", true},
      {"connect_timeout=5 host=db1", true},
      {"calls.db", false},
      {"/var/lib/kalvenor/calls.db", false},
      {"./dbname=x", false},
      {"data/host=1.db", false},
      {"=calls", false},
      {"my calls.db", false},
      {"postgresql:calls.db", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPostgresTarget(c.db), c.postgres) << "--db " << c.db;
}

}  // namespace
}  // namespace kalvenor::host
