/*
 * Compares the encoding the server reported with a short list of exact names, and on a mismatch
 * leaves the reason in the connection's last_error().
 */
#include "host/collector/stores/postgres/postgres_encoding.h"

#include <string>

namespace kalvenor::host {
namespace {

constexpr const char* kServing[] = {"UTF8", "WIN1250", "SQL_ASCII"};

}  // namespace

bool EncodingHoldsCodePage1250(PostgresConnection& db) {
  // The server reports its encoding at connection, so no statement is
  // needed.
  const char* reported = PQparameterStatus(db.get(), "server_encoding");
  // Null, when nothing was reported, becomes empty, matches no name and is refused.
  const std::string encoding = reported != nullptr ? reported : "";
  for (const char* serving : kServing) {
    if (encoding == serving) return true;
  }
  // SetError also clears the SQLSTATE, so an earlier failure's state cannot make SessionFault
  // blame the session.
  db.SetError("the database's encoding " + (encoding.empty() ? std::string("(not reported)") : encoding) +
              " cannot hold every character of code page 1250 (such as \xE2\x82\xAC or \xE2\x80\x9E); the calls "
              "need a database made with ENCODING 'UTF8' or 'WIN1250'");
  return false;
}

}  // namespace kalvenor::host
