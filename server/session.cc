#include "server/session.h"

#include <algorithm>

#include "absl/strings/escaping.h"
#include "server/database_commands.h"
#include "server/dialect.h"
#include "server/secrets.h"

namespace qobserver {
namespace {

std::string NewUuid() {
  std::string bytes = RandomBytes(16);
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);  // the standard variant
  return bytes;
}

absl::Status ClosedSession() { return absl::UnauthenticatedError("session closed"); }

absl::Status NoSuchSession() { return absl::UnauthenticatedError("no such session"); }

}  // namespace

ActiveQuery::~ActiveQuery() {
  // Finalizing the statement first ends an interruption of the connection, so that
  // whoever waits for this query to end finds the connection usable.
  stream_.reset();
  { Session::Use lastUse(*session_); }  // the query's end is its session's last use
  std::lock_guard lock(session_->queriesMutex_);
  std::erase(session_->queries_, registration_);
  session_->queryEnded_.notify_all();
}

absl::Status ActiveQuery::Next(odbc::v1::QueryResponse& response) {
  Session::Use use(*session_);
  return stream_->Next(response);
}

Session::Session(uint64_t loginId, const DataDirectory& data, std::shared_ptr<Database> database)
    : data_(data), database_(std::move(database)) {
  credential_.set_login_id(loginId);
  credential_.set_u_u_i_d(NewUuid());
  credential_.set_j_w_t(absl::BytesToHexString(RandomBytes(32)));
}

absl::Status Session::Exec(std::string_view statement, ExecCounts& counts) {
  counts = {};
  if (auto command = ParseDatabaseCommand(statement)) {
    if (command->kind == DatabaseCommand::Kind::kCreate)
      return data_.Create(command->name, command->ifNotExists);
    return SwitchDatabase(command->name);
  }
  std::string sql = RewriteForSqlite(statement);
  Use use(*this);
  if (!database_) return ClosedSession();
  EndReadOnlyIfFinished();
  return database_->Execute(sql, counts);
}

absl::Status Session::SwitchDatabase(std::string_view name) {
  auto opened = data_.Open(name);
  if (!opened.ok()) return opened.status();
  Use use(*this);
  if (!database_) return ClosedSession();
  // Dropping the connection would silently roll the transaction back.
  if (database_->InTransaction())
    return absl::FailedPreconditionError("cannot switch databases inside a transaction");
  database_ = *std::move(opened);
  readOnlyTransaction_ = false;
  return absl::OkStatus();
}

absl::Status Session::Begin(bool readOnly) {
  Use use(*this);
  if (!database_) return ClosedSession();
  EndReadOnlyIfFinished();
  ExecCounts ignored;
  absl::Status begun = database_->Execute(readOnly ? "BEGIN" : "BEGIN IMMEDIATE", ignored);
  if (!begun.ok() || !readOnly) return begun;
  readOnlyTransaction_ = true;
  return database_->Execute("PRAGMA query_only = 1", ignored);
}

void Session::EndReadOnlyIfFinished() {
  if (!readOnlyTransaction_ || database_->InTransaction()) return;
  ExecCounts ignored;
  database_->Execute("PRAGMA query_only = 0", ignored).IgnoreError();
  readOnlyTransaction_ = false;
}

absl::StatusOr<std::unique_ptr<ActiveQuery>> Session::StartQuery(grpc::ServerContext* context,
                                                                 std::string_view statement,
                                                                 StreamLimits limits) {
  std::string sql = RewriteForSqlite(statement);
  Use use(*this);
  if (!database_) return ClosedSession();
  EndReadOnlyIfFinished();
  auto prepared = database_->PrepareOne(sql);
  if (!prepared.ok()) return prepared.status();

  auto registration = std::make_shared<ActiveQuery::Registration>(context, database_);
  {
    std::lock_guard queriesLock(queriesMutex_);
    if (closed_) return ClosedSession();
    queries_.push_back(registration);
  }
  ResultStream stream(database_, *std::move(prepared), limits);
  return std::make_unique<ActiveQuery>(shared_from_this(), std::move(registration),
                                       std::move(stream));
}

void Session::AbandonQueries() {
  std::unique_lock lock(queriesMutex_);
  auto abandoned = queries_;
  for (const auto& query : abandoned) {
    query->abandoned = true;
    query->context->TryCancel();
    query->database->Interrupt();
  }
  // Queries that start meanwhile are not waited for.
  queryEnded_.wait(lock, [&] {
    return std::none_of(abandoned.begin(), abandoned.end(), [&](const auto& query) {
      return std::find(queries_.begin(), queries_.end(), query) != queries_.end();
    });
  });
}

void Session::Close() {
  {
    std::lock_guard lock(queriesMutex_);
    closed_ = true;
  }
  AbandonQueries();
  Use use(*this);
  if (database_ && database_->InTransaction()) {
    ExecCounts ignored;
    database_->Execute("ROLLBACK", ignored).IgnoreError();
  }
  database_.reset();
}

bool Session::IdleInTransactionSince(absl::Time time) {
  {
    std::lock_guard lock(queriesMutex_);
    if (!queries_.empty()) return false;
  }
  // A call holding the connection is not idle, however long it takes.
  std::unique_lock lock(mutex_, std::try_to_lock);
  return lock.owns_lock() && lastUseEnded_ < time && database_ && database_->InTransaction();
}

SessionTable::SessionTable(const DataDirectory& data, SessionLimits limits)
    : data_(data), limits_(limits) {
  reaper_ = std::jthread([this](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    const auto period = std::max(absl::ToChronoMilliseconds(limits_.idleTransactionTimeout / 4),
                                 std::chrono::milliseconds(1));
    while (!stopped.wait_for(lock, stop, period, [&] { return stop.stop_requested(); }))
      CloseIdleTransactions();
  });
}

void SessionTable::CloseIdleTransactions() {
  std::vector<std::shared_ptr<Session>> idle;
  {
    std::lock_guard lock(mutex_);
    const absl::Time unusedSince = absl::Now() - limits_.idleTransactionTimeout;
    for (auto entry = sessions_.begin(); entry != sessions_.end();) {
      if (entry->second.lastUsed < unusedSince &&
          entry->second.session->IdleInTransactionSince(unusedSince)) {
        idle.push_back(std::move(entry->second.session));
        entry = sessions_.erase(entry);
      } else {
        ++entry;
      }
    }
  }
  for (const auto& session : idle) session->Close();
}

std::shared_ptr<Session> SessionTable::Open(std::shared_ptr<Database> database) {
  std::shared_ptr<Session> evicted;
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    if (!sessions_.empty() && sessions_.size() >= limits_.maxSessions) {
      auto idlest = std::min_element(sessions_.begin(), sessions_.end(), [](auto& a, auto& b) {
        return a.second.lastUsed < b.second.lastUsed;
      });
      evicted = std::move(idlest->second.session);
      sessions_.erase(idlest);
    }
    uint64_t loginId = ++lastLoginId_;
    session = std::make_shared<Session>(loginId, data_, std::move(database));
    sessions_.emplace(loginId, Entry{session, absl::Now()});
  }
  if (evicted) evicted->Close();
  return session;
}

SessionTable::Entries::iterator SessionTable::Lookup(const odbc::v1::authPacket& auth) {
  auto found = sessions_.find(auth.login_id());
  if (found == sessions_.end()) return found;
  const odbc::v1::authPacket& issued = found->second.session->Credential();
  // Both compared in full, so that a refusal takes as long whichever part is wrong.
  bool uuidMatches = ConstantTimeEquals(auth.u_u_i_d(), issued.u_u_i_d());
  bool tokenMatches = ConstantTimeEquals(auth.j_w_t(), issued.j_w_t());
  return uuidMatches && tokenMatches ? found : sessions_.end();
}

absl::StatusOr<std::shared_ptr<Session>> SessionTable::Find(const odbc::v1::authPacket& auth) {
  std::lock_guard lock(mutex_);
  auto found = Lookup(auth);
  if (found == sessions_.end()) return NoSuchSession();
  found->second.lastUsed = absl::Now();
  return found->second.session;
}

absl::StatusOr<std::shared_ptr<Session>> SessionTable::Remove(const odbc::v1::authPacket& auth) {
  std::lock_guard lock(mutex_);
  auto found = Lookup(auth);
  if (found == sessions_.end()) return NoSuchSession();
  std::shared_ptr<Session> session = std::move(found->second.session);
  sessions_.erase(found);
  return session;
}

void SessionTable::AbandonAllQueries() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : sessions_) sessions.push_back(entry.session);
  }
  for (const auto& session : sessions) session->AbandonQueries();
}

}  // namespace qobserver
