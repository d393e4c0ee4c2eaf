// Statement latency beside libpq: one single-row INSERT at a time, each waited for,
// through DB::Exec against qob-server and through PQexec against a PostgreSQL server.
//
//   qob_bench_exec COUNT ROUNDS
//
// The qob DSN comes from QOB_BENCH_DSN and the PostgreSQL connection from the libpq
// environment (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE), so that no password is on
// a command line. Both sides insert into a table `lat (n INTEGER)` that must exist. The
// two alternate, COUNT statements each per round, and the program prints
// {"qob_us": [..], "pg_us": [..]}: microseconds per statement, one figure per round.

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/channel.h"
#include "sql/sql.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kInsert[] = "INSERT INTO lat VALUES (1)";

double MicrosPerCall(Clock::duration elapsed, int count) {
  return std::chrono::duration<double, std::micro>(elapsed).count() / count;
}

bool TimeQob(qob::sql::DB& db, int count, std::vector<double>& out) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (!db.Exec(kInsert).ok()) return false;
  }
  out.push_back(MicrosPerCall(Clock::now() - start, count));
  return true;
}

bool TimePg(PGconn* conn, int count, std::vector<double>& out) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    PGresult* result = PQexec(conn, kInsert);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) return false;
  }
  out.push_back(MicrosPerCall(Clock::now() - start, count));
  return true;
}

std::string JsonList(const std::vector<double>& values) {
  std::string text = "[";
  for (const double value : values) {
    if (text.size() > 1) text += ", ";
    text += std::to_string(value);
  }
  return text + "]";
}

}  // namespace

int main(int argc, char** argv) {
  qob::protocol::SilenceLibraryLogs();
  const char* dsn = std::getenv("QOB_BENCH_DSN");
  if (argc != 3 || dsn == nullptr) {
    std::fprintf(stderr, "usage: QOB_BENCH_DSN=... %s COUNT ROUNDS\n", argv[0]);
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const int rounds = std::atoi(argv[2]);

  qob::sql::Result<qob::sql::DB> db = qob::sql::DB::Open("qob", dsn);
  // The login, and the connection every round reuses, come before the clock starts.
  if (!db.ok() || !db->Exec("SELECT 1").ok()) {
    std::fprintf(stderr, "qob_bench_exec: cannot reach qob-server\n");
    return 1;
  }
  PGconn* pg = PQconnectdb("");
  if (PQstatus(pg) != CONNECTION_OK) {
    std::fprintf(stderr, "qob_bench_exec: %s", PQerrorMessage(pg));
    PQfinish(pg);
    return 1;
  }

  std::vector<double> qobMicros;
  std::vector<double> pgMicros;
  bool ok = true;
  for (int round = 0; ok && round < rounds; ++round) {
    ok = TimeQob(*db, count, qobMicros) && TimePg(pg, count, pgMicros);
  }
  PQfinish(pg);
  if (!ok) {
    std::fprintf(stderr, "qob_bench_exec: an INSERT failed\n");
    return 1;
  }
  std::printf("{\"qob_us\": %s, \"pg_us\": %s}\n", JsonList(qobMicros).c_str(),
              JsonList(pgMicros).c_str());
  return 0;
}
