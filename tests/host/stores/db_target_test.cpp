#include "host/collector/stores/db_target.h"

#include <gtest/gtest.h>

namespace kalvenor::host {
namespace {

TEST(DbTarget, ConnectionStringsAndFileNamesAreToldApart) {
  struct Case {
    const char* db;
    bool postgres;
  };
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

namespace kalvenor::host {
namespace {

TEST(DbTarget, SecretsAreMaskedInEveryForm) {
  struct Case {
    std::string db;
    std::string masked;
  };
  const Case cases[] = {
      {"postgresql://ana:s3cret@db.example/calls", "postgresql://ana:****@db.example/calls"},
      {"postgres://ana@db.example/calls?sslpassword=s3cret&sslmode=require",
       "postgres://ana@db.example/calls?sslpassword=****&sslmode=require"},
      {"host=/tmp dbname=calls password = 's3 cr\\'et' user=ana", "host=/tmp dbname=calls password = **** user=ana"},
      {"host=db dbname='host=x PASSWORD=s3cret'", "host=db dbname='host=x PASSWORD=****'"},
      {"host=/run/postgresql dbname=calls", "host=/run/postgresql dbname=calls"},
      {"/var/lib/kalvenor/password.db", "/var/lib/kalvenor/password.db"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskSecrets(c.db), c.masked) << c.db;
    EXPECT_EQ(MaskSecrets(c.db).find("s3"), std::string::npos) << c.db;
  }
}

TEST(DbTarget, ASchemaIsAPlainLowerCaseName) {
  for (const char* name : {"public", "_x", "calls_2027", "a"}) EXPECT_EQ(CheckSchemaName(name), "") << name;
  const std::string longest(63, 'a');
  EXPECT_EQ(CheckSchemaName(longest), "");
  for (const std::string& name : {std::string(), std::string(64, 'a'), std::string("Public"), std::string("1a"),
                                 std::string("a b"), std::string("a\"b"), std::string("a;drop")}) {
    EXPECT_EQ(CheckSchemaName(name).rfind("--db-schema takes a plain schema name", 0), 0U) << name;
  }
}

}  // namespace
}  // namespace kalvenor::host
