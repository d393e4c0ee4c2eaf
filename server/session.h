#pragma once
// Sessions: what a login opens and every later call must name. A session owns its own
// SQLite connection (switched by USE), its transaction state and the queries it is
// streaming.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <grpcpp/server_context.h>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"

#include "odbc.pb.h"
#include "server/data_directory.h"
#include "server/database.h"
#include "server/result_stream.h"

namespace qob::server {

class Session;

// Why a session stopped, which decides what a call it cut off is answered.
enum class StopReason { kClosed, kShutdown };

// For tests only, all null in the server: a test holds a call back at one of these points
// to make a race certain, and learns when the call is done.
struct TestHooks {
  // Exec, with its statement, before it waits for its session; and once it is done.
  static inline std::atomic<void (*)(std::string_view statement)> beforeSessionWait{nullptr};
  static inline std::atomic<void (*)(std::string_view statement)> execDone{nullptr};
  // A login, once its session is open and before it looks whether its caller is still there.
  static inline std::atomic<void (*)(const grpc::ServerContext& call)> loginOpened{nullptr};
  // A login that got past loginOpened, once it has kept or discarded its session.
  static inline std::atomic<void (*)()> loginDone{nullptr};
};

// A query being streamed, registered with its session so that CloseQuery and Close can
// abandon it. Unregisters itself when destroyed.
class ActiveQuery {
 public:
  struct Registration {
    explicit Registration(grpc::ServerContext* call) : context(call) {}

    grpc::ServerContext* context;
    std::atomic<bool> abandoned{false};
  };

  ActiveQuery(std::shared_ptr<Session> session, std::shared_ptr<Registration> registration,
              std::shared_ptr<Database> database, ResultStream stream)
      : session_(std::move(session)),
        registration_(std::move(registration)),
        database_(std::move(database)),
        stream_(std::in_place, std::move(stream)) {}
  ActiveQuery(const ActiveQuery&) = delete;
  ActiveQuery& operator=(const ActiveQuery&) = delete;
  ~ActiveQuery();

  bool Abandoned() const { return registration_->abandoned; }

  // The next response, read while no other call of the session uses its database.
  absl::Status Next(odbc::v1::QueryResponse& response);

 private:
  std::shared_ptr<Session> session_;
  std::shared_ptr<Registration> registration_;
  std::shared_ptr<Database> database_;  // the query's, even after its session switched
  std::optional<ResultStream> stream_;  // ended before the query unregisters
  // Next looks whether the query's call was cancelled at most this often.
  static constexpr std::chrono::milliseconds kCancelLookInterval{5};
  std::chrono::steady_clock::time_point nextCancelLook_;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(uint64_t loginId, const DataDirectory& data, std::shared_ptr<Database> database);

  // The credential issued for this session.
  const odbc::v1::authPacket& Credential() const { return credential_; }
  absl::Time OpenedAt() const { return openedAt_; }

  // Runs `statement`, written in the driver's dialect, for `call`, which stops it when
  // cancelled or past its deadline; USE and CREATE DATABASE act on the data directory, and
  // a catalog statement runs with its rows dropped, as a SELECT would.
  absl::Status Exec(const grpc::ServerContext& call, std::string_view statement,
                    ExecCounts& counts);

  // Opens a transaction. A read-only one refuses changes until it ends; any other holds
  // the write lock from the start, so that concurrent writers queue up at BEGIN instead
  // of failing on a lock upgrade later.
  absl::Status Begin(const grpc::ServerContext& call, bool readOnly);

  // Prepares `statement` on the session's current database (a catalog statement as the
  // query that answers it) and registers it as a query streaming on `context`.
  absl::StatusOr<std::unique_ptr<ActiveQuery>> StartQuery(grpc::ServerContext* context,
                                                          std::string_view statement,
                                                          StreamLimits limits);

  // Stops every query this session is streaming and returns once they have ended: their
  // calls are cancelled, which also stops a statement step in progress. Waiting matters
  // because a query's statement keeps its tables in use until it is finalized.
  void AbandonQueries();

  // Stops whatever the session runs, now and from now on. Closing returns once its queries
  // have ended; a shutdown does not wait, and leaves the queries' calls to answer for
  // themselves rather than cancelling them.
  void Stop(StopReason reason);

  // Stops the session, rolls back an open transaction and drops the connection.
  void Close();

  // True when no call uses the session and its connection has not been used since
  // `transactionIdle` (with a transaction open) or `sessionIdle` (without).
  bool IdleSince(absl::Time transactionIdle, absl::Time sessionIdle);

 private:
  friend class ActiveQuery;
  class CallCheck;

  // Holds the connection for one use and notes when the use ended.
  class Use {
   public:
    explicit Use(Session& session) : session_(session), lock_(session.mutex_) {}
    ~Use() { session_.lastUseEnded_ = absl::Now(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    Session& session_;
    std::lock_guard<std::mutex> lock_;
  };

  // Under the session's lock, before a call runs anything: whether it may run at all.
  absl::Status Admit(const grpc::ServerContext& call);
  absl::Status SwitchDatabase(std::string_view name);
  // A read-only transaction that ended by COMMIT or ROLLBACK lifts its guard.
  void EndReadOnlyIfFinished();

  odbc::v1::authPacket credential_;
  const absl::Time openedAt_ = absl::Now();
  std::atomic<bool> stopping_{false};  // set once, when the session is closed or the server stops
  std::atomic<StopReason> stopReason_{StopReason::kClosed};  // stored before stopping_
  const DataDirectory& data_;

  std::mutex mutex_;                    // guards the fields below and the use of database_
  std::shared_ptr<Database> database_;  // null once closed
  bool readOnlyTransaction_ = false;
  absl::Time lastUseEnded_ = absl::Now();
  uint64_t lastAdmittedOrder_ = 0;  // the largest call order let in so far

  std::mutex queriesMutex_;  // never held while waiting for SQLite
  bool closed_ = false;      // no query may register after Close
  std::vector<std::shared_ptr<ActiveQuery::Registration>> queries_;
  std::condition_variable queryEnded_;
};

// A client that goes away without closing leaves its session behind; these bound what
// such sessions can hold.
struct SessionLimits {
  // Each session keeps files open, so a login beyond this many sessions closes the one
  // unused for the longest time of the client (by address) that holds the most, instead
  // of being refused.
  size_t maxSessions = 256;
  // A client's login beyond this many sessions of its own closes its own idlest one, so
  // that one client cannot push every other client's sessions out.
  size_t maxSessionsPerClient = 128;
  // A transaction holds the database's write lock. One left without a call for this long
  // is taken for a vanished client's: its session is closed and the transaction rolled
  // back, so that other writers can go on. The client, if it comes back, is told that
  // its session is gone rather than finding its statements outside a transaction.
  absl::Duration idleTransactionTimeout = absl::Minutes(5);
  // A session without a transaction holds only its files; one left without a call this
  // long is closed too. Long enough for someone at a shell who steps away for the day.
  absl::Duration idleSessionTimeout = absl::Hours(12);
  // A session that has seen no call since its login most likely belongs to a login whose
  // caller gave up before the answer came: nobody knows its credential. It goes soon,
  // instead of counting toward its client's share for half a day.
  absl::Duration unusedSessionTimeout = absl::Minutes(1);
};

// The live sessions by login id.
class SessionTable {
 public:
  SessionTable(const DataDirectory& data, SessionLimits limits);

  // A new session over `database` for the client at `client`.
  std::shared_ptr<Session> Open(std::shared_ptr<Database> database, const std::string& client);

  // The live session that `auth` names; UNAUTHENTICATED for an unknown, closed or forged
  // one.
  absl::StatusOr<std::shared_ptr<Session>> Find(const odbc::v1::authPacket& auth);

  // Forgets the session of `loginId` and closes it, if it is still there: for a login
  // whose caller has gone.
  void Discard(uint64_t loginId);

  // Like Find, and forgets the session.
  absl::StatusOr<std::shared_ptr<Session>> Remove(const odbc::v1::authPacket& auth);

  // For shutdown: nothing may keep the server waiting. Running calls end with UNAVAILABLE.
  void StopAll();

 private:
  void CloseIdleSessions();

  struct Entry {
    std::shared_ptr<Session> session;
    std::string client;
    absl::Time lastUsed;
    bool called = false;  // some call named the session since its login
  };
  using Entries = std::map<uint64_t, Entry>;

  Entries::iterator Lookup(const odbc::v1::authPacket& auth);
  // The session a login by `client` pushes out, if any.
  Entries::iterator Evictable(const std::string& client);

  const DataDirectory& data_;
  const SessionLimits limits_;
  std::mutex mutex_;
  uint64_t lastLoginId_ = 0;
  Entries sessions_;
  std::jthread reaper_;  // last, so that it stops before the sessions go
};

}  // namespace qob::server
