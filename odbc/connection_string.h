#pragma once
// Connection attributes, from an ODBC connection string or a data source in odbc.ini,
// and the QOB data source name they make.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/error.h"

namespace qob::odbc {

// key=value pairs; keys compare without regard to case, and the first of a repeated key
// counts, as ODBC has it.
class Attributes {
 public:
  // "Server=h;Port=5461;PWD={a;b}}c}": braces quote a value, "}}" inside them is "}".
  static sql::Result<Attributes> Parse(std::string_view connectionString);
  // The entries of the data source `name` in odbc.ini, as the driver manager finds it.
  static Attributes FromDataSource(std::string_view name);

  std::optional<std::string> Get(std::string_view key) const;
  // Adds `key` unless it is there already.
  void Add(std::string key, std::string value);
  // Adds every entry of `other` that is not here yet.
  void Merge(const Attributes& other);

  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// What a connection was opened with, for SQLGetInfo.
struct DataSource {
  static constexpr uint64_t kDefaultCursorMemory = uint64_t{256} << 20;

  std::string dsn;   // the QOB data source name; holds the password
  std::string name;  // the ODBC data source name, empty without one
  std::string server, database, user;
  // The most one statement's rows may take in client memory (static cursors, results
  // read ahead while another statement runs), in bytes: CursorMemory.
  uint64_t cursorMemory = kDefaultCursorMemory;
  // The column size reported for text and bytes without a declared length: LongColumnSize.
  uint64_t longColumnSize = 65535;
};

// Server (default 127.0.0.1), Port (5461), Database (master), UID and PWD make the address,
// database and login; every other attribute that ODBC itself does not define is a QOB
// data source parameter under its own name (tls=true, fetchSize=500, loc=Local), except
// the ODBC driver's own CursorMemory and LongColumnSize, and SSLMode (disable, require,
// verify-ca, verify-full) with SSLRootCert, SSLCert and SSLKey, which become tls parameters.
// Statements always have their arguments completed by the driver (interpolateParams), and
// rows come in batches of 1000 unless fetchSize says otherwise.
sql::Result<DataSource> ComposeDataSource(const Attributes& attributes);

}  // namespace qob::odbc
