// The statements of the PostgreSQL store, prepared on every connection.
// The columns of the key are named in the order of the key's index:
// number, start, called, duration_s, aoc_server.
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_STATEMENTS_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_STATEMENTS_H_

namespace kalvenor::host {

struct Statement {
  const char* name;
  const char* sql;
  int parameters;
};

// A batch goes under its exchange's lock (postgres_batch_flight.h): a
// probe asks whether the exchange holds any call in the batch's span of
// start times. None: the batch goes by COPY, the bulk load's way, which the
// lock keeps from meeting a call another host stores meanwhile. Else it
// goes by kStoreBatch, which looks every call up first and inserts only the
// calls it does not find, so that no statement fails on a call held already
// and the server logs no error.
inline constexpr char kCopyBatch[] = "COPY calls (aoc_server, start, duration_s, number, called, amount) FROM STDIN";

// Stores a batch in one statement: the calls come as arrays ($2 to $6, in
// the batch's order); each is looked up (below), the calls
// not found are inserted (ON CONFLICT DO NOTHING, for a host of an older
// version that does not take the exchange's lock), and a call held with
// another amount is recorded in call_conflicts. The answer has a row only
// for a call that is not held already with the same amount, so that a
// batch stored already comes back empty: its place in the batch (from 1),
// what it is ('n' added, 'c' held with another amount, 'u' neither: another
// session committed it only while the insert waited on its key, and
// kStoredAmount reads it afterwards), and the held amount of a conflict.
inline constexpr Statement kStoreBatch = {
    "store_batch",
    "WITH batch AS (SELECT * FROM unnest($2::timestamp[], $3::bigint[], $4::text[], $5::text[], $6::numeric[])"
    " WITH ORDINALITY AS b (start, duration_s, number, called, amount, n)),"
    // The stored calls of the batch's span of starts, read once through
    // the index on (aoc_server, start) and joined in memory: a day query's
    // batch meets its own calls there. When the span holds more than twice
    // the batch (calls that do not come in the order of time), each call is
    // looked up through the key's index instead.
    // The exchange's lock for the statement's transaction, taken before
    // calls is read: the span reads it first.
    " exchange AS MATERIALIZED (SELECT pg_advisory_xact_lock(1263421, hashtext($1)) IS NULL AS locked),"
    " span AS MATERIALIZED (SELECT number, start, called, duration_s, amount FROM calls WHERE aoc_server = $1"
    " AND (SELECT count(*) FROM exchange) = 1"
    " AND start BETWEEN (SELECT min(start) FROM batch) AND (SELECT max(start) FROM batch)"
    " LIMIT 2 * cardinality($4::text[]) + 1),"
    " near AS (SELECT (SELECT count(*) FROM span) <= 2 * cardinality($4::text[]) AS yes),"
    " held AS (SELECT b.n, b.start, b.duration_s, b.number, b.called, b.amount, c.amount AS held,"
    " c.amount IS DISTINCT FROM b.amount AS differs FROM batch AS b JOIN span AS c ON c.number = b.number"
    " AND c.start = b.start AND c.called = b.called AND c.duration_s = b.duration_s WHERE (SELECT yes FROM near)"
    " UNION ALL SELECT b.n, b.start, b.duration_s, b.number, b.called, b.amount, c.amount, c.amount IS DISTINCT"
    " FROM b.amount FROM batch AS b CROSS JOIN LATERAL (SELECT amount FROM calls AS c WHERE c.number = b.number"
    " AND c.start = b.start AND c.called = b.called AND c.duration_s = b.duration_s AND c.aoc_server = $1"
    " LIMIT 1) AS c WHERE NOT (SELECT yes FROM near)),"
    " rest AS (SELECT * FROM batch AS b WHERE NOT EXISTS (SELECT 1 FROM held AS h WHERE h.n = b.n)),"
    " added AS (INSERT INTO calls (aoc_server, start, duration_s, number, called, amount)"
    " SELECT $1, start, duration_s, number, called, amount FROM rest ORDER BY n"
    " ON CONFLICT (number, start, called, duration_s, aoc_server) DO NOTHING"
    " RETURNING number, start, called, duration_s),"
    " kept AS (INSERT INTO call_conflicts (aoc_server, start, duration_s, number, called, stored_amount,"
    " delivered_amount) SELECT $1, h.start, h.duration_s, h.number, h.called, h.held, h.amount FROM held AS h"
    " WHERE h.differs AND NOT EXISTS (SELECT 1 FROM call_conflicts AS k WHERE k.number = h.number"
    " AND k.start = h.start AND k.called = h.called AND k.duration_s = h.duration_s AND k.aoc_server = $1"
    " AND k.delivered_amount IS NOT DISTINCT FROM h.amount) ON CONFLICT DO NOTHING)"
    " SELECT n, 'c', held, held IS NULL FROM held WHERE differs"
    " UNION ALL SELECT n, CASE WHEN EXISTS (SELECT 1 FROM added AS a WHERE a.number = r.number AND a.start = r.start"
    " AND a.called = r.called AND a.duration_s = r.duration_s) THEN 'n' ELSE 'u' END, NULL, true FROM rest AS r"
    " ORDER BY 1",
    6};
// A call the database refused (its encoding, a constraint): its fields as
// delivered ($2, bytea, DeliveredBytes) and the server's reason, once per
// call and reason, so that a call the server sends at every poll is kept
// once.
inline constexpr Statement kRefuseCall = {
    "refuse_call",
    "INSERT INTO refused_calls (aoc_server, call, reason) SELECT $1, $2::bytea, $3 WHERE NOT EXISTS"
    " (SELECT 1 FROM refused_calls WHERE aoc_server = $1 AND call = $2::bytea AND reason = $3)",
    3};
inline constexpr Statement kStoredAmount = {
    "amount",
    "SELECT amount, amount IS NULL, amount IS DISTINCT FROM $6::numeric FROM calls WHERE number = $4"
    " AND start = $2::timestamp AND called = $5 AND duration_s = $3 AND aoc_server = $1",
    6};
inline constexpr Statement kKeepConflict = {
    "keep_conflict",
    "INSERT INTO call_conflicts (aoc_server, start, duration_s, number, called, stored_amount, delivered_amount)"
    " SELECT $1, $2::timestamp, $3, $4, $5, $6::numeric, $7::numeric WHERE NOT EXISTS (SELECT 1 FROM"
    " call_conflicts WHERE number = $4 AND start = $2::timestamp AND called = $5 AND duration_s = $3"
    " AND aoc_server = $1 AND delivered_amount IS NOT DISTINCT FROM $7::numeric)",
    7};
inline constexpr Statement kLastId = {"last_id", "SELECT coalesce(max(id), 0) FROM calls WHERE aoc_server = $1", 1};
// In batches, so that a million stored calls never sit in memory at once.
inline constexpr Statement kStoredAfter = {
    "stored_after",
    "SELECT id, start, duration_s, number, called, amount, amount IS NULL FROM calls"
    " WHERE aoc_server = $1 AND id > $2 ORDER BY id LIMIT 10000",
    2};
inline constexpr Statement kStoredBackFrom = {
    "stored_back_from",
    "SELECT id, start, duration_s, number, called, amount, amount IS NULL FROM calls"
    " WHERE aoc_server = $1 AND id <= $2 ORDER BY id DESC LIMIT 10000",
    2};
inline constexpr Statement kReadMark = {
    "read_mark", "SELECT last_id, size FROM calls_file_export WHERE aoc_server = $1 AND file = $2", 2};
inline constexpr Statement kWriteMark = {
    "write_mark",
    "INSERT INTO calls_file_export (aoc_server, file, last_id, size) VALUES ($1, $2, $3, $4)"
    " ON CONFLICT (aoc_server, file) DO UPDATE SET last_id = EXCLUDED.last_id, size = EXCLUDED.size",
    4};
inline constexpr Statement kMarkNames = {"mark_names",
                                         "SELECT file FROM calls_file_export WHERE aoc_server = $1 ORDER BY file", 1};
inline constexpr Statement kRenameMark = {
    "rename_mark", "UPDATE calls_file_export SET file = $3 WHERE aoc_server = $1 AND file = $2", 3};
inline constexpr Statement kStatements[] = {kStoreBatch, kRefuseCall,     kStoredAmount, kKeepConflict, kLastId,    kStoredAfter,
                                            kStoredBackFrom, kReadMark,     kWriteMark,    kMarkNames, kRenameMark};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_STATEMENTS_H_
