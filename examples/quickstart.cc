// quickstart: opens a QOB database through the driver, writes a few rows in one
// transaction and reads them back.
//
//   quickstart 'user:password@tcp(127.0.0.1:5461)/master'
//   QOB_DSN='user:password@tcp(127.0.0.1:5461)/master' quickstart
//
// The environment variable keeps the password out of the process list.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "driver/qob.h"  // the access layer (qob::sql::DB) and the driver's configuration calls

namespace {

int Fail(std::string_view what, const qob::sql::Error& err) {
  std::cerr << "quickstart: " << what << ": " << err << '\n';
  return 1;
}

template <class T>
std::string Text(const std::optional<T>& value) {
  if (!value) return "NULL";
  std::ostringstream out;
  out << *value;
  return out.str();
}

struct Fruit {
  int64_t id;
  std::string name;
  std::optional<double> price;  // nullopt is written as NULL
};

}  // namespace

int main(int argc, char** argv) {
  const char* dsn = argc > 1 ? argv[1] : std::getenv("QOB_DSN");
  if (dsn == nullptr) {
    std::cerr << "usage: quickstart DSN (or set QOB_DSN)\n";
    return 2;
  }

  // Arguments are placed into the statement on the client, which the DSN must switch on;
  // the example does that itself rather than rely on the caller's DSN.
  auto cfg = qob::ParseDSN(dsn);
  if (!cfg.ok()) return Fail("DSN", cfg.error());
  cfg->InterpolateParams = true;

  // Nothing is sent yet: the first statement opens the first connection.
  auto db = qob::sql::DB::Open("qob", cfg->FormatDSN());
  if (!db.ok()) return Fail("open", db.error());

  for (std::string_view statement :
       {"DROP TABLE IF EXISTS fruit",
        "CREATE TABLE fruit (id BIGINT, name VARCHAR(40), price DOUBLE)"}) {
    if (auto done = db->Exec(statement); !done.ok()) return Fail(statement, done.error());
  }

  // A transaction that is neither committed nor rolled back rolls back when it goes out
  // of scope, so the early returns below leave no half-written table.
  auto tx = db->Begin();
  if (!tx.ok()) return Fail("begin", tx.error());
  const Fruit fruits[] = {{1, "apple", 0.5}, {2, "pear", std::nullopt}, {3, "quince", 2.25}};
  for (const Fruit& fruit : fruits) {
    auto done = tx->Exec("INSERT INTO fruit (id, name, price) VALUES (?, ?, ?)",
                         {fruit.id, fruit.name, fruit.price});
    if (!done.ok()) return Fail("insert", done.error());
  }
  if (auto err = tx->Commit()) return Fail("commit", err);

  auto rows = db->Query("SELECT id, name, price FROM fruit WHERE id >= ? ORDER BY id", {1});
  if (!rows.ok()) return Fail("query", rows.error());
  std::optional<int64_t> id;
  std::optional<std::string> name;
  std::optional<double> price;
  while (rows->Next()) {
    if (auto err = rows->Scan(id, name, price)) return Fail("scan", err);
    std::cout << Text(id) << '\t' << Text(name) << '\t' << Text(price) << '\n';
  }
  if (auto err = rows->Err()) return Fail("rows", err);

  if (auto err = db->Close()) return Fail("close", err);
  return 0;
}
