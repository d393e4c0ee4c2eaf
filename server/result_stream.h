#pragma once
// Turns a prepared statement's rows into the responses of a query stream: batches of at
// most `batchSize` rows, each response carrying the schema its rows are encoded by, the
// last one marked done.
//
// A column's code can differ from row to row (a value that cannot be read as its
// declared type, or an expression column holding integers and text); every response
// carries one code per column, so a row whose codes disagree with the rows already in
// the batch starts the next response. A batch is also cut short where the next row
// would take the response past the message limit.
//
// The schema's table_name is the table every column comes from, and empty when the
// columns come from several tables or from expressions.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "absl/status/status.h"
#include "odbc.pb.h"
#include "server/database.h"

namespace qob::server {

struct StreamLimits {
  int batchSize = 10;           // non-positive: 10
  int64_t maxRows = -1;         // negative: no limit
  size_t maxResponseBytes = 0;  // what one encoded response may take, all fields included
};

// Whether the schema names the table the columns come from. Results the server makes
// up itself name none, whatever SQLite tables they were read from.
enum class TableName { kOfColumns, kNone };

class ResultStream {
 public:
  ResultStream(std::shared_ptr<Database> database, Statement statement, StreamLimits limits,
               TableName tableName = TableName::kOfColumns);

  // Fills `response`, cleared, with the next batch, its schema, resp_length and done. A
  // single row that cannot fit into a response, or columns whose description alone
  // cannot, is RESOURCE_EXHAUSTED; a row's values are measured before they are read, so
  // that no value larger than a response is ever copied.
  absl::Status Next(odbc::v1::QueryResponse& response);

 private:
  struct EncodedRow {
    odbc::v1::row row;
    std::vector<odbc::v1::datatype> types;  // UNDEF where the value is NULL
    size_t fieldSize = 0;                   // bytes the row adds to a response
  };

  void DescribeColumns(TableName naming);
  absl::Status ReadRow();
  absl::Status EncodeCurrentRow(EncodedRow& into) const;
  absl::Status RowTooLarge() const;
  void FillSchema(const std::vector<odbc::v1::datatype>& types, odbc::v1::schema& schema) const;

  std::shared_ptr<Database> database_;  // outlives statement_
  Statement statement_;
  StreamLimits limits_;

  odbc::v1::schema schema_;  // everything but the column codes
  std::vector<odbc::v1::datatype> declared_;
  size_t describedBytes_ = 0;  // what a response takes without its rows
  size_t rowBudget_ = 0;       // bytes left for rows once the rest of a response is counted

  // A row read ahead, so that `done` can be set in time. Its message trades places with a
  // row of the response it joins, which the service clears and reuses for the next
  // response: rows and their values are then encoded into buffers already allocated.
  EncodedRow pending_;
  bool hasPending_ = false;
  int64_t rowsSent_ = 0;
  bool finished_ = false;
  absl::Status failure_;  // of a row read ahead, reported once the rows before it are out
};

// Makes a query's responses ahead of the one being written, on a thread of its own, so
// that reading rows from SQLite and encoding them overlaps with the transport sending
// the responses before them: a writer that waits for each write to complete would
// otherwise leave the statement idle for as long as the write takes. What is made ahead
// is bounded by a count of responses and by their bytes, so memory stays what is in
// flight.
//
// Every response is handed to the writer as soon as it is made; none is held back for
// the next, so a client waiting for a slow statement gets each batch once it is read.
class ResponsePipeline {
 public:
  // Fills the response, cleared, with the next one; called on the producing thread only,
  // one call at a time. A response marked done, or a failure, is the last it makes.
  using Produce = std::function<absl::Status(odbc::v1::QueryResponse&)>;

  explicit ResponsePipeline(Produce produce);
  // Stops making responses and waits for the one being made.
  ~ResponsePipeline();
  ResponsePipeline(const ResponsePipeline&) = delete;
  ResponsePipeline& operator=(const ResponsePipeline&) = delete;

  // The next response, or why there is none. The response stays the caller's until the
  // next call, which hands its message back to be filled again.
  absl::Status Next(odbc::v1::QueryResponse*& response);

  // How many responses at most are made ahead of the one being written, and how many
  // bytes they may take together (one response always may). A producer that has made
  // all it may sleeps until half is taken: the larger the count, the fewer wake-ups
  // (16, 64, 256 and 1024 measured; 256 for batches of 10 rows, 1 MiB for larger ones).
  static constexpr size_t kMaxAhead = 256;
  static constexpr size_t kMaxAheadBytes = size_t{1} << 20;

  // For tests: called on the producing thread before each response after the first, so
  // that a test can hold the producer back and see what the client has received by then.
  static void SetBeforeProducingForTesting(std::function<void()> hook);

 private:
  struct Made {
    std::unique_ptr<odbc::v1::QueryResponse> response;
    absl::Status status;
    size_t bytes = 0;
  };

  void Run();
  bool Last(const Made& made) const { return !made.status.ok() || made.response->done(); }

  Produce produce_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Made> ready_;                                      // made, not yet taken
  std::vector<std::unique_ptr<odbc::v1::QueryResponse>> free_;  // messages to fill again
  std::unique_ptr<odbc::v1::QueryResponse> taken_;              // the writer's
  size_t readyBytes_ = 0;
  bool stopping_ = false;
  bool writerWaiting_ = false;
  bool producerWaiting_ = false;
  std::thread producer_;  // started after the first response, which is made inline
};

}  // namespace qob::server
