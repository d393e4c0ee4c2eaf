#include "server/session.h"

#include <algorithm>

#include "absl/strings/escaping.h"
#include "protocol/call_order.h"
#include "server/catalog.h"
#include "server/database_commands.h"
#include "server/dialect.h"
#include "server/secrets.h"

namespace qob::server {
namespace {

std::string NewUuid() {
  std::string bytes = RandomBytes(16);
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);  // the standard variant
  return bytes;
}

// For a call that found its session gone before it ran anything: a client may log in
// again and send it once more.
absl::Status ClosedSession() { return absl::UnauthenticatedError("session closed"); }

absl::Status NoSuchSession() { return absl::UnauthenticatedError("no such session"); }

absl::Status ShuttingDown() { return absl::UnavailableError("server shutting down"); }

}  // namespace

// Stops a statement once the session stops or its call ends: a client that cancelled,
// went away or ran out of time no longer waits for it, and a runaway statement would
// otherwise hold the connection, its locks and the WAL for ever.
class Session::CallCheck final : public StopCheck {
 public:
  CallCheck(const Session& session, const grpc::ServerContext& call)
      : session_(session), call_(call) {}

  absl::Status Stopped() const override {
    if (absl::Status stopped = StoppedUnlessCancelled(); !stopped.ok()) return stopped;
    if (call_.IsCancelled()) return absl::CancelledError("statement cancelled");
    return absl::OkStatus();
  }

  // All but the look at the call's cancellation, which on a synchronous server plucks the
  // call's completion queue: a futex wait each time, where these are a load and a clock.
  absl::Status StoppedUnlessCancelled() const {
    // Not UNAUTHENTICATED: whatever the call ran before it was stopped stays done (the
    // INSERT before a SELECT of the same call has committed), so it must not pass for a
    // call the client may send again.
    if (session_.stopping_)
      return session_.stopReason_ == StopReason::kShutdown
                 ? ShuttingDown()
                 : absl::AbortedError("session closed while the statement ran");
    // Checked first: a call past its deadline is cancelled too.
    if (call_.deadline() <= std::chrono::system_clock::now())
      return absl::DeadlineExceededError("statement stopped at the call's deadline");
    return absl::OkStatus();
  }

 private:
  const Session& session_;
  const grpc::ServerContext& call_;
};

ActiveQuery::~ActiveQuery() {
  {
    // Finalized under the session's lock, as every use of the connection is, and before
    // unregistering: whoever waits for this query to end finds the connection free of the
    // tables and the snapshot it held. The query's end is its session's last use.
    Session::Use lastUse(*session_);
    stream_.reset();
  }
  std::lock_guard lock(session_->queriesMutex_);
  std::erase(session_->queries_, registration_);
  session_->queryEnded_.notify_all();
}

absl::Status ActiveQuery::Next(odbc::v1::QueryResponse& response) {
  Session::Use use(*session_);
  Session::CallCheck check(*session_, *registration_->context);
  // A batch that reads nothing new would never look at the check. Its look at the cancel
  // is rationed: made for every response it took a third of the server's time, and a
  // cancelled query's next write fails anyway; the look is for responses slow to make.
  const auto now = std::chrono::steady_clock::now();
  const bool lookAtCancel = now >= nextCancelLook_;
  if (lookAtCancel) nextCancelLook_ = now + kCancelLookInterval;
  if (absl::Status stopped = lookAtCancel ? check.Stopped() : check.StoppedUnlessCancelled();
      !stopped.ok())
    return stopped;
  Database::Watch watch(*database_, check);
  return stream_->Next(response);
}

Session::Session(uint64_t loginId, const DataDirectory& data, std::shared_ptr<Database> database)
    : data_(data), database_(std::move(database)) {
  credential_.set_login_id(loginId);
  credential_.set_u_u_i_d(NewUuid());
  credential_.set_j_w_t(absl::BytesToHexString(RandomBytes(32)));
}

absl::Status Session::Admit(const grpc::ServerContext& call) {
  if (stopping_ || !database_)
    return stopReason_ == StopReason::kShutdown ? ShuttingDown() : ClosedSession();
  // A call its caller gave up may have waited here behind the very calls its caller made
  // next (a ROLLBACK, the next BEGIN): run now, it would land in the wrong transaction.
  // Its cancel may not have been noticed yet; that a later call came first is certain.
  if (absl::Status stopped = CallCheck(*this, call).Stopped(); !stopped.ok()) return stopped;
  const std::optional<uint64_t> order = protocol::CallOrderOf(call);
  if (!order) return absl::OkStatus();
  if (*order <= lastAdmittedOrder_)
    return absl::CancelledError("call overtaken by a later call of its session");
  lastAdmittedOrder_ = *order;
  return absl::OkStatus();
}

absl::Status Session::Exec(const grpc::ServerContext& call, std::string_view statement,
                           ExecCounts& counts) {
  counts = {};
  if (auto* hook = TestHooks::beforeSessionWait.load()) hook(statement);
  if (auto command = ParseDatabaseCommand(statement)) {
    {
      Use use(*this);
      if (absl::Status admitted = Admit(call); !admitted.ok()) return admitted;
    }
    if (command->kind == DatabaseCommand::Kind::kCreate)
      return data_.Create(command->name, command->ifNotExists);
    return SwitchDatabase(command->name);
  }
  const std::optional<CatalogQuery> catalog = ParseCatalogQuery(statement);
  std::string sql = catalog ? std::string() : RewriteForSqlite(statement);
  Use use(*this);
  if (absl::Status admitted = Admit(call); !admitted.ok()) return admitted;
  EndReadOnlyIfFinished();
  CallCheck check(*this, call);
  Database::Watch watch(*database_, check);
  if (!catalog) return database_->Execute(sql, counts);
  // Run like a SELECT given to Exec: its rows are dropped, an unknown table still fails.
  auto prepared = PrepareCatalogQuery(*database_, *catalog, data_);
  if (!prepared.ok()) return prepared.status();
  return database_->RunToEnd(prepared->get());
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

absl::Status Session::Begin(const grpc::ServerContext& call, bool readOnly) {
  Use use(*this);
  if (absl::Status admitted = Admit(call); !admitted.ok()) return admitted;
  EndReadOnlyIfFinished();
  ExecCounts ignored;
  absl::Status begun, gone;
  {
    // Waiting for the write lock ends with the call; and a transaction begun for a caller
    // who gave up meanwhile would stay open on a session its client takes for idle.
    CallCheck check(*this, call);
    Database::Watch watch(*database_, check);
    begun = database_->Execute(readOnly ? "BEGIN" : "BEGIN IMMEDIATE", ignored);
    if (begun.ok()) gone = check.Stopped();
  }
  if (!begun.ok()) return begun;
  if (!gone.ok()) {
    database_->Execute("ROLLBACK", ignored).IgnoreError();
    return gone;
  }
  if (!readOnly) return begun;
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
  const std::optional<CatalogQuery> catalog = ParseCatalogQuery(statement);
  std::string sql = catalog ? std::string() : RewriteForSqlite(statement);
  Use use(*this);
  if (absl::Status admitted = Admit(*context); !admitted.ok()) return admitted;
  EndReadOnlyIfFinished();
  auto prepared =
      catalog ? PrepareCatalogQuery(*database_, *catalog, data_) : database_->PrepareOne(sql);
  if (!prepared.ok()) return prepared.status();

  auto registration = std::make_shared<ActiveQuery::Registration>(context);
  {
    std::lock_guard queriesLock(queriesMutex_);
    if (closed_) return ClosedSession();
    queries_.push_back(registration);
  }
  ResultStream stream(database_, *std::move(prepared), limits,
                      catalog ? TableName::kNone : TableName::kOfColumns);
  return std::make_unique<ActiveQuery>(shared_from_this(), std::move(registration), database_,
                                       std::move(stream));
}

void Session::AbandonQueries() {
  std::unique_lock lock(queriesMutex_);
  auto abandoned = queries_;
  for (const auto& query : abandoned) {
    query->abandoned = true;
    query->context->TryCancel();
  }
  // Queries that start meanwhile are not waited for.
  queryEnded_.wait(lock, [&] {
    return std::none_of(abandoned.begin(), abandoned.end(), [&](const auto& query) {
      return std::find(queries_.begin(), queries_.end(), query) != queries_.end();
    });
  });
}

void Session::Stop(StopReason reason) {
  if (!stopping_) {
    stopReason_ = reason;
    stopping_ = true;
  }
  // Cancelled, a query's call would tell its client CANCELLED, as if it had given up
  // itself; at shutdown the queries answer UNAVAILABLE at their next batch instead, and
  // the server's grace period ends those stuck in a write.
  if (reason == StopReason::kClosed) AbandonQueries();
}

void Session::Close() {
  {
    std::lock_guard lock(queriesMutex_);
    closed_ = true;
  }
  Stop(StopReason::kClosed);
  Use use(*this);  // once a statement running for a call has stopped
  if (database_ && database_->InTransaction()) {
    ExecCounts ignored;
    database_->Execute("ROLLBACK", ignored).IgnoreError();
  }
  database_.reset();
}

bool Session::IdleSince(absl::Time transactionIdle, absl::Time sessionIdle) {
  {
    std::lock_guard lock(queriesMutex_);
    if (!queries_.empty()) return false;
  }
  // A call holding the connection is not idle, however long it takes.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || !database_) return false;
  return lastUseEnded_ < (database_->InTransaction() ? transactionIdle : sessionIdle);
}

SessionTable::SessionTable(const DataDirectory& data, SessionLimits limits)
    : data_(data), limits_(limits) {
  reaper_ = std::jthread([this](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    const absl::Duration shortest = std::min(
        {limits_.idleTransactionTimeout, limits_.idleSessionTimeout, limits_.unusedSessionTimeout});
    const auto period =
        std::max(absl::ToChronoMilliseconds(shortest / 4), std::chrono::milliseconds(1));
    while (!stopped.wait_for(lock, stop, period, [&] { return stop.stop_requested(); }))
      CloseIdleSessions();
  });
}

void SessionTable::CloseIdleSessions() {
  std::vector<std::shared_ptr<Session>> idle;
  {
    std::lock_guard lock(mutex_);
    const absl::Time now = absl::Now();
    const absl::Time transactionIdle = now - limits_.idleTransactionTimeout;
    const absl::Time sessionIdle = now - limits_.idleSessionTimeout;
    const absl::Time unusedSince = std::max(transactionIdle, sessionIdle);
    // Without a call there is no transaction: only the session's own limit applies.
    const absl::Time loginIdle = std::max(now - limits_.unusedSessionTimeout, sessionIdle);
    for (auto entry = sessions_.begin(); entry != sessions_.end();) {
      const bool called = entry->second.called;
      const absl::Time since = called ? unusedSince : loginIdle;
      if (entry->second.lastUsed < since &&
          entry->second.session->IdleSince(called ? transactionIdle : loginIdle,
                                           called ? sessionIdle : loginIdle)) {
        idle.push_back(std::move(entry->second.session));
        entry = sessions_.erase(entry);
      } else {
        ++entry;
      }
    }
  }
  for (const auto& session : idle) session->Close();
}

std::shared_ptr<Session> SessionTable::Open(std::shared_ptr<Database> database,
                                            const std::string& client) {
  std::shared_ptr<Session> evicted;
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    if (auto pushedOut = Evictable(client); pushedOut != sessions_.end()) {
      evicted = std::move(pushedOut->second.session);
      sessions_.erase(pushedOut);
    }
    uint64_t loginId = ++lastLoginId_;
    session = std::make_shared<Session>(loginId, data_, std::move(database));
    sessions_.emplace(loginId, Entry{session, client, absl::Now()});
  }
  if (evicted) evicted->Close();
  return session;
}

SessionTable::Entries::iterator SessionTable::Evictable(const std::string& client) {
  std::map<std::string_view, size_t> held;
  for (const auto& [id, entry] : sessions_) ++held[entry.client];
  std::string_view loser;
  if (held[client] >= limits_.maxSessionsPerClient) {
    loser = client;
  } else if (sessions_.size() >= limits_.maxSessions) {
    loser = std::max_element(held.begin(), held.end(), [](const auto& a, const auto& b) {
              return a.second < b.second;
            })->first;
  } else {
    return sessions_.end();
  }
  auto idlest = sessions_.end();
  for (auto entry = sessions_.begin(); entry != sessions_.end(); ++entry)
    if (entry->second.client == loser &&
        (idlest == sessions_.end() || entry->second.lastUsed < idlest->second.lastUsed))
      idlest = entry;
  return idlest;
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
  found->second.called = true;
  return found->second.session;
}

void SessionTable::Discard(uint64_t loginId) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(loginId);
    if (found == sessions_.end()) return;
    session = std::move(found->second.session);
    sessions_.erase(found);
  }
  session->Close();
}

absl::StatusOr<std::shared_ptr<Session>> SessionTable::Remove(const odbc::v1::authPacket& auth) {
  std::lock_guard lock(mutex_);
  auto found = Lookup(auth);
  if (found == sessions_.end()) return NoSuchSession();
  std::shared_ptr<Session> session = std::move(found->second.session);
  sessions_.erase(found);
  return session;
}

void SessionTable::StopAll() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : sessions_) sessions.push_back(entry.session);
  }
  for (const auto& session : sessions) session->Stop(StopReason::kShutdown);
}

}  // namespace qob::server
