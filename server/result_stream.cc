/*
 * Steps an SQLite statement, packs its rows into protobuf responses and queues these ahead of
 * whoever writes them out. ResultStream sizes the column description once; each Next then fills
 * one batch, and a row that does not fit stays pending to open the next. ResponsePipeline calls a
 * producing callback, first inline and then on its own thread, passing messages through a queue
 * and back through a free list. One mutex guards those lists, the byte count and the flags, while
 * the callback runs outside it.
 */
#include "server/result_stream.h"

#include <google/protobuf/io/coded_stream.h>

#include <atomic>

#include "absl/strings/str_cat.h"
#include "server/value_mapping.h"

namespace qob::server {
namespace {

using odbc::v1::datatype;

constexpr int kDefaultBatchSize = 10;
// resp_length, duration and done together never take more than this.
constexpr size_t kScalarFieldsBytes = 32;

// One tag byte, the length as a varint, then the message: 300 bytes take 1 + 2 + 300 = 303. The
// single tag byte holds for field numbers up to 15.
size_t FieldSize(size_t messageSize) {
  return 1 + google::protobuf::io::CodedOutputStream::VarintSize64(messageSize) + messageSize;
}

StoredValue ReadValue(sqlite3_stmt* statement, int column) {
  StoredValue value;
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      value.storage = StoredValue::Storage::kInteger;
      value.integer = sqlite3_column_int64(statement, column);
      break;
    case SQLITE_FLOAT:
      value.storage = StoredValue::Storage::kReal;
      value.real = sqlite3_column_double(statement, column);
      break;
    case SQLITE_TEXT: {
      value.storage = StoredValue::Storage::kText;
      // Text is fetched before its length, because sqlite3_column_text may convert the value and
      // the byte count has to describe the converted form.
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      value.bytes = {text, static_cast<size_t>(sqlite3_column_bytes(statement, column))};
      break;
    }
    case SQLITE_BLOB: {
      value.storage = StoredValue::Storage::kBlob;
      auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, column));
      size_t size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
      if (size > 0) value.bytes = {blob, size};
      break;
    }
    default:
      break;
  }
  return value;
}

// What the value in `column` of the current row takes, found without reading it: a blob
// is not even made (zeroblob) until it is read.
size_t StoredSize(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      return static_cast<size_t>(sqlite3_column_bytes(statement, column));
    default:
      return sizeof(int64_t);
  }
}

// Whether `row` may join a batch whose columns have the codes `batch` so far; NULL
// fits any code.
bool Agrees(const std::vector<datatype>& row, const std::vector<datatype>& batch) {
  for (size_t j = 0; j < row.size(); ++j)
    if (row[j] != odbc::v1::UNDEF && batch[j] != odbc::v1::UNDEF && row[j] != batch[j])
      return false;
  return true;
}

// Call only after Agrees: a differing code would replace the one that earlier rows were encoded
// by. NULL columns leave the batch's code alone, so the first value that is not NULL settles it.
void Merge(const std::vector<datatype>& row, std::vector<datatype>& batch) {
  for (size_t j = 0; j < row.size(); ++j)
    if (row[j] != odbc::v1::UNDEF) batch[j] = row[j];
}

// Lowest bit first: bit 10 is value 4 in byte 1. The bitmap grows only to its highest set bit, so
// missing bytes at the end mean clear bits.
void SetBit(std::string& bitmap, size_t bit) {
  if (bitmap.size() <= bit / 8) bitmap.resize(bit / 8 + 1, '\0');
  bitmap[bit / 8] = static_cast<char>(bitmap[bit / 8] | (1 << (bit % 8)));
}

}  // namespace

ResultStream::ResultStream(std::shared_ptr<Database> database, Statement statement,
                           StreamLimits limits, TableName tableName)
    : database_(std::move(database)), statement_(std::move(statement)), limits_(limits) {
  if (limits_.batchSize <= 0) limits_.batchSize = kDefaultBatchSize;
  DescribeColumns(tableName);
  // Column codes are all one byte, so the schema takes the same room whatever they are.
  odbc::v1::schema sized = schema_;
  FillSchema(declared_, sized);
  describedBytes_ = FieldSize(sized.ByteSizeLong()) + kScalarFieldsBytes;
  // A limit of 1000 and a 200-byte schema give 203 + 32 = 235 described bytes and leave 765 for
  // rows. The comparison keeps the unsigned subtraction from wrapping when the description exceeds
  // the limit.
  rowBudget_ =
      limits_.maxResponseBytes > describedBytes_ ? limits_.maxResponseBytes - describedBytes_ : 0;
}

void ResultStream::DescribeColumns(TableName naming) {
  sqlite3_stmt* statement = statement_.get();
  int count = sqlite3_column_count(statement);
  std::optional<std::string> commonTable;
  std::string nullableBitmap;
  for (int j = 0; j < count; ++j) {
    const char* name = sqlite3_column_name(statement, j);
    schema_.add_column_name(name != nullptr ? name : "");
    DeclaredColumn declared = ReadDeclaration(sqlite3_column_decltype(statement, j));
    declared_.push_back(declared.type);
    schema_.add_column_size(declared.size);

    const char* table = sqlite3_column_table_name(statement, j);
    const char* origin = sqlite3_column_origin_name(statement, j);
    // A column counts as nullable unless SQLite confirms NOT NULL; expressions, which have no
    // table, and failed lookups both end up nullable.
    int notNull = 0;
    if (table == nullptr ||
        sqlite3_table_column_metadata(database_->Handle(),
                                      sqlite3_column_database_name(statement, j), table, origin,
                                      nullptr, nullptr, &notNull, nullptr, nullptr) != SQLITE_OK)
      notNull = 0;
    if (!notNull) SetBit(nullableBitmap, static_cast<size_t>(j));

    std::string tableName = table != nullptr ? table : "";
    // Once two columns differ the name turns empty and stays so: for t, u, t the third compares
    // with the empty name and differs again.
    if (j == 0)
      commonTable = tableName;
    else if (commonTable != tableName)
      commonTable = "";
  }
  if (naming == TableName::kOfColumns) schema_.set_table_name(commonTable.value_or(""));
  schema_.set_column_is_nullable_bitmap(nullableBitmap);
}

// Picks each column's code in order: what the batch's values settled, else the declared type, else
// STRING, as for an undeclared column holding only NULLs. `types` must have one entry per declared
// column.
void ResultStream::FillSchema(const std::vector<datatype>& types, odbc::v1::schema& schema) const {
  schema.clear_column_type();
  for (size_t j = 0; j < types.size(); ++j) {
    datatype type = types[j] != odbc::v1::UNDEF       ? types[j]
                    : declared_[j] != odbc::v1::UNDEF ? declared_[j]
                                                      : odbc::v1::STRING;
    schema.add_column_type(type);
  }
}

absl::Status ResultStream::RowTooLarge() const {
  return absl::ResourceExhaustedError(absl::StrCat("row ", rowsSent_ + 1,
                                                   " does not fit into one response of ",
                                                   limits_.maxResponseBytes, " bytes"));
}

absl::Status ResultStream::EncodeCurrentRow(EncodedRow& into) const {
  size_t storedBytes = 0;
  for (size_t j = 0; j < declared_.size(); ++j) {
    storedBytes += StoredSize(statement_.get(), static_cast<int>(j));
    if (storedBytes > rowBudget_) return RowTooLarge();
  }
  into.row.Clear();
  into.types.assign(declared_.size(), odbc::v1::UNDEF);
  std::string& nullBitmap = *into.row.mutable_null_column_bitmap();
  for (size_t j = 0; j < declared_.size(); ++j) {
    std::string& bytes = *into.row.add_columns();  // empty for NULL
    if (auto type =
            EncodeValue(ReadValue(statement_.get(), static_cast<int>(j)), declared_[j], bytes))
      into.types[j] = *type;
    else
      SetBit(nullBitmap, j);
  }
  into.fieldSize = FieldSize(into.row.ByteSizeLong());
  return absl::OkStatus();
}

// OK covers two outcomes: a row now waits in pending_, or the statement has ended and finished_ is
// set. A row that is too large is an error and leaves nothing pending.
absl::Status ResultStream::ReadRow() {
  switch (sqlite3_step(statement_.get())) {
    case SQLITE_ROW: {
      absl::Status encoded = EncodeCurrentRow(pending_);
      hasPending_ = encoded.ok();
      return encoded;
    }
    case SQLITE_DONE:
      finished_ = true;
      return absl::OkStatus();
    default:
      return database_->LastError();
  }
}

absl::Status ResultStream::Next(odbc::v1::QueryResponse& response) {
  if (!failure_.ok()) return failure_;
  if (describedBytes_ > limits_.maxResponseBytes)
    return absl::ResourceExhaustedError(
        absl::StrCat("the result's columns take ", describedBytes_,
                     " bytes to describe, more than one response of ", limits_.maxResponseBytes,
                     " bytes can hold"));
  std::vector<datatype> types(declared_.size(), odbc::v1::UNDEF);
  size_t used = 0;
  int rows = 0;
  while (!finished_) {
    if (!hasPending_) {
      // Checked before stepping, so the row past the limit is not read. With 20 rows allowed and
      // batches of 10, the second response stops here and is already marked done.
      if (limits_.maxRows >= 0 && rowsSent_ >= limits_.maxRows) {
        finished_ = true;
        break;
      }
      if (absl::Status read = ReadRow(); !read.ok()) {
        if (rows == 0) return read;
        failure_ = std::move(read);  // after the rows read before it
        break;
      }
      if (finished_) break;
    }
    // The row is read before this check, so with batches of 10 a result of exactly 10 rows meets
    // its end on the eleventh step and is done in one response.
    if (rows == limits_.batchSize || !Agrees(pending_.types, types)) break;
    // Encoding adds tags and lengths to the stored sizes, so a row that passed the measurement in
    // EncodeCurrentRow can still be too large here.
    if (used + pending_.fieldSize > rowBudget_) {
      if (rows > 0) break;
      return RowTooLarge();
    }
    Merge(pending_.types, types);
    used += pending_.fieldSize;
    response.add_result_set()->Swap(&pending_.row);
    hasPending_ = false;
    ++rows;
    ++rowsSent_;
  }
  *response.mutable_resp_schema() = schema_;
  FillSchema(types, *response.mutable_resp_schema());
  response.set_resp_length(rows);
  response.set_done(finished_);
  return absl::OkStatus();
}

namespace {

// What a response's rows hold, near enough to bound what is made ahead; cheaper than
// ByteSizeLong, which the write computes again anyway.
size_t HeldBytes(const odbc::v1::QueryResponse& response) {
  size_t bytes = 0;
  for (const odbc::v1::row& row : response.result_set()) {
    bytes += row.null_column_bitmap().size() + 2;
    for (const std::string& column : row.columns()) bytes += column.size() + 2;
  }
  return bytes;
}

std::atomic<bool> hasBeforeProducing{false};
std::mutex beforeProducingMutex;
std::function<void()>& BeforeProducing() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void ResponsePipeline::SetBeforeProducingForTesting(std::function<void()> hook) {
  std::lock_guard lock(beforeProducingMutex);
  hasBeforeProducing = static_cast<bool>(hook);
  BeforeProducing() = std::move(hook);
}

ResponsePipeline::ResponsePipeline(Produce produce) : produce_(std::move(produce)) {
  // The first response is made on the caller's thread: a result of one batch, the
  // common case for statements, then costs no thread at all.
  Made first{std::make_unique<odbc::v1::QueryResponse>(), absl::OkStatus()};
  first.status = produce_(*first.response);
  const bool ended = Last(first);
  // No lock is needed before the producer thread exists. `bytes` stays 0, so this response does
  // not count against the byte limit.
  ready_.push_back(std::move(first));
  if (!ended) producer_ = std::thread([this] { Run(); });
}

ResponsePipeline::~ResponsePipeline() {
  {
    // Set under the lock, so the producer cannot miss it between testing its wait condition and
    // falling asleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (producer_.joinable()) producer_.join();
}

// Must not be called after a failure or a done response: the producer has ended, the queue stays
// empty and the wait would never return.
absl::Status ResponsePipeline::Next(odbc::v1::QueryResponse*& response) {
  std::unique_lock lock(mutex_);
  if (taken_) free_.push_back(std::move(taken_));
  if (ready_.empty()) {
    writerWaiting_ = true;
    changed_.wait(lock, [&] { return !ready_.empty(); });
    writerWaiting_ = false;
  }
  Made made = std::move(ready_.front());
  ready_.pop_front();
  readyBytes_ -= made.bytes;
  // The producer, once it has made all it may, sleeps until half of it is taken: one
  // wake-up for several responses instead of one for each.
  if (producerWaiting_ && ready_.size() <= kMaxAhead / 2) changed_.notify_all();
  taken_ = std::move(made.response);
  response = taken_.get();
  return made.status;
}

void ResponsePipeline::Run() {
  for (;;) {
    std::unique_ptr<odbc::v1::QueryResponse> message;
    {
      std::unique_lock lock(mutex_);
      // The limits are tested before a response is made, so its own size may take the queue past
      // kMaxAheadBytes. After a full queue of 256, work resumes at 128.
      if (!stopping_ && (ready_.size() >= kMaxAhead || readyBytes_ >= kMaxAheadBytes)) {
        producerWaiting_ = true;
        changed_.wait(lock, [&] {
          return stopping_ || (ready_.size() <= kMaxAhead / 2 && readyBytes_ < kMaxAheadBytes);
        });
        producerWaiting_ = false;
      }
      if (stopping_) return;
      // The message comes back as the writer left it; nothing here clears the old fields before
      // produce_ gets it.
      if (!free_.empty()) {
        message = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!message) message = std::make_unique<odbc::v1::QueryResponse>();
    if (hasBeforeProducing) {
      // The hook runs with this mutex held, so replacing it waits for a running call. It may have
      // been removed since the flag was read, hence the second test.
      std::lock_guard lock(beforeProducingMutex);
      if (BeforeProducing()) BeforeProducing()();
    }
    Made made{std::move(message), absl::OkStatus()};
    made.status = produce_(*made.response);
    // Read before the move into the queue, after which the writer may own the message.
    const bool last = Last(made);
    if (made.status.ok()) made.bytes = HeldBytes(*made.response);
    {
      std::lock_guard lock(mutex_);
      readyBytes_ += made.bytes;
      ready_.push_back(std::move(made));
      if (writerWaiting_) changed_.notify_all();
    }
    if (last) return;
  }
}

}  // namespace qob::server
