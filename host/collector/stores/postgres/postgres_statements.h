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

// A batch of calls that are all new, in one COPY: the fast way, taken while
// the batches before were all new. Any call held already fails the whole
// COPY (unique_violation), and the batch then goes by kStoreBatch; so does
// a COPY that met another host's COPY of the same calls in another order
// (deadlock_detected: the server ended one of them).
inline constexpr char kCopyBatch[] =
    "COPY calls (aoc_server, start, duration_s, number, called, amount) FROM STDIN";
inline constexpr const char* kCopyRetried[] = {"23505", "40P01"};

// Stores a batch in one statement, so one round trip and one transaction
// of its own: the calls come as arrays ($2 to $6, in the batch's order),
// are inserted with ON CONFLICT DO NOTHING, and a call held already with
// another amount is recorded in call_conflicts. The answer has a row for
// each call that was not added, in order: its place in the batch (from 1),
// whether the held row was seen, its amount, and whether that amount
// differs from the delivered one. A call that another host committed only
// while this statement waited on its key is not seen; kStoredAmount reads
// that one afterwards.
inline constexpr Statement kStoreBatch = {
    "store_batch",
    "WITH batch AS (SELECT * FROM unnest($2::timestamp[], $3::bigint[], $4::text[], $5::text[], $6::numeric[])"
    " WITH ORDINALITY AS b (start, duration_s, number, called, amount, n)),"
    " added AS (INSERT INTO calls (aoc_server, start, duration_s, number, called, amount)"
    " SELECT $1, start, duration_s, number, called, amount FROM batch ORDER BY n"
    " ON CONFLICT (number, start, called, duration_s, aoc_server) DO NOTHING"
    " RETURNING number, start, called, duration_s),"
    // Only the calls that were not added are looked up, each through the
    // key's index: a new call costs no second look.
    " rest AS (SELECT * FROM batch AS b WHERE NOT EXISTS (SELECT 1 FROM added AS a WHERE a.number = b.number"
    " AND a.start = b.start AND a.called = b.called AND a.duration_s = b.duration_s)),"
    " held AS (SELECT r.*, c.seen, c.amount AS held, c.seen AND c.amount IS DISTINCT FROM r.amount AS differs"
    " FROM rest AS r LEFT JOIN LATERAL (SELECT true AS seen, amount FROM calls AS c WHERE c.number = r.number"
    " AND c.start = r.start AND c.called = r.called AND c.duration_s = r.duration_s AND c.aoc_server = $1"
    " LIMIT 1) AS c ON true),"
    " kept AS (INSERT INTO call_conflicts (aoc_server, start, duration_s, number, called, stored_amount,"
    " delivered_amount) SELECT $1, h.start, h.duration_s, h.number, h.called, h.held, h.amount FROM held AS h"
    " WHERE h.differs AND NOT EXISTS (SELECT 1 FROM call_conflicts AS k WHERE k.number = h.number"
    " AND k.start = h.start AND k.called = h.called AND k.duration_s = h.duration_s AND k.aoc_server = $1"
    " AND k.delivered_amount IS NOT DISTINCT FROM h.amount))"
    " SELECT n, seen IS NOT NULL, held, held IS NULL, differs IS TRUE FROM held ORDER BY n",
    6};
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
inline constexpr Statement kStatements[] = {kStoreBatch,     kStoredAmount, kKeepConflict, kLastId,    kStoredAfter,
                                            kStoredBackFrom, kReadMark,     kWriteMark,    kMarkNames, kRenameMark};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_STATEMENTS_H_
