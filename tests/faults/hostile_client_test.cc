// A logged-in client that means harm: qob-server must survive what it sends, refuse or
// bound it, and keep serving every other session.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "protocol/channel.h"
#include "tests/support/in_process_server.h"
#include "tests/support/server_process.h"
#include "tests/support/stub_client.h"

namespace qob::testing {
namespace {

using grpc::StatusCode;

// Runs until something stops it, within a single step: no row ever comes back.
constexpr char kRunaway[] =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// Comfortably longer than a stopped statement takes to end, and far shorter than one that
// never ends.
constexpr std::chrono::seconds kStopBound(20);

// A ClientContext takes its deadline as a point in time, not a duration, so the bound starts to
// run here: call this just before the call it is meant for, and afresh for each one.
std::chrono::system_clock::time_point Within(std::chrono::seconds bound) {
  return std::chrono::system_clock::now() + bound;
}

// A statement that another session can run only when nobody holds the database's locks or
// has cut its memory.
void ExpectOthersStillServed(const std::string& address, const std::string& after) {
  // A new Client instead of the one under test: what matters is whether somebody else can still
  // log in and write.
  Client other(address);
  grpc::ClientContext context;
  context.set_deadline(Within(kStopBound));
  // The INSERT needs the database's write lock and randomblob(1e5) needs 100,000 bytes of memory,
  // so a lock left behind or a lowered heap limit fails here. IF NOT EXISTS is needed because the
  // tests call this repeatedly on one database; the table gains a row each time.
  grpc::Status status = other.Exec(
      context, "CREATE TABLE IF NOT EXISTS other (a); INSERT INTO other VALUES (randomblob(1e5))");
  EXPECT_TRUE(status.ok()) << "after " << after << ": " << status.error_message();
}

// Adds nothing to the base fixture. Tests that need other limits or a log of their own start a
// second server in a subdirectory of dir_, apart from the fixture's database.
class HostileClient : public InProcessServerTest {};

TEST_F(HostileClient, StatementsThatReachTheProcessOrItsFilesAreRefused) {
  struct Case {
    std::string statement;
    StatusCode code;  // OK: allowed
    // Looked for anywhere in the error message, so the server may put more text around it.
    std::string message;
  };
  // The target of both ATTACH and VACUUM INTO below; nothing else in the test names it, so the
  // file's existence at the end means that one of them got through.
  const std::string scratch = (dir_.path() / "elsewhere.db").string();
  // clang-format off
  const Case cases[] = {
      {"SELECT fts3_tokenizer('evil', x'4141414141414141')", StatusCode::INVALID_ARGUMENT, "fts3tokenize disabled"},
      {"PRAGMA hard_heap_limit=1000", StatusCode::PERMISSION_DENIED, "PRAGMA hard_heap_limit cannot be set: it limits the memory of every session of the server"},
      {"PRAGMA soft_heap_limit=1000", StatusCode::PERMISSION_DENIED, "PRAGMA soft_heap_limit cannot be set"},
      {"PRAGMA temp_store_directory='" + dir_.path().string() + "'", StatusCode::PERMISSION_DENIED, "PRAGMA temp_store_directory cannot be set"},
      {"PRAGMA data_store_directory='" + dir_.path().string() + "'", StatusCode::PERMISSION_DENIED, "PRAGMA data_store_directory cannot be set"},
      {"PRAGMA locking_mode=EXCLUSIVE", StatusCode::PERMISSION_DENIED, "PRAGMA locking_mode cannot be set but to normal: an exclusive lock would shut out every other session"},
      {"PRAGMA main.journal_mode = 'delete'", StatusCode::PERMISSION_DENIED, "PRAGMA journal_mode cannot be set but to wal"},
      {"ATTACH '" + scratch + "' AS elsewhere", StatusCode::PERMISSION_DENIED, "ATTACH and VACUUM INTO are not allowed"},
      {"VACUUM INTO '" + scratch + "'", StatusCode::PERMISSION_DENIED, "ATTACH and VACUUM INTO are not allowed"},
      {"PRAGMA journal_mode=WAL", StatusCode::OK, ""},
      {"PRAGMA locking_mode=normal", StatusCode::OK, ""},
      {"PRAGMA hard_heap_limit", StatusCode::OK, ""},
      {"CREATE TABLE IF NOT EXISTS t (a); INSERT INTO t VALUES (1); DELETE FROM t", StatusCode::OK, ""},
      {"VACUUM", StatusCode::OK, ""},
      {"CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts3(x, tokenize=simple)", StatusCode::OK, ""},
  };
  // clang-format on
  Client attacker(address());
  // All cases run in one session and in order, so a setting that wrongly took effect stays in
  // force for the cases after it. The check from another session follows every case, refused or
  // allowed, which ties any damage to the statement that did it.
  for (const Case& c : cases) {
    grpc::Status status = attacker.Exec(c.statement);
    EXPECT_EQ(status.error_code(), c.code) << c.statement << ": " << status.error_message();
    EXPECT_NE(status.error_message().find(c.message), std::string::npos)
        << c.statement << ": " << status.error_message();
    ExpectOthersStillServed(address(), c.statement);
  }
  // Catches a refusal that came only after the file had been made, which the status codes above
  // would not show.
  EXPECT_FALSE(std::filesystem::exists(scratch));

  // Reading a tokenizer back gives no address of the server's memory.
  QueryResult read = attacker.Query("SELECT hex(fts3_tokenizer('simple'))");
  // This and the next check must be ASSERTs: the line after them indexes the first row, which does
  // not exist if the query failed.
  ASSERT_TRUE(read.status.ok()) << read.status.error_message();
  ASSERT_EQ(read.rows().size(), 1u);
  EXPECT_EQ(read.rows()[0]->columns(0), "");
}

// The process's peak resident memory.
size_t PeakResidentBytes() {
  // The kernel gives the figure in kB, as in "VmHWM:   2048 kB": substr(6) drops the label, stoull
  // skips the blanks and stops at the unit, and 2048 * 1024 makes 2097152 bytes. It is a
  // high-water mark for the whole life of the process, so tests that ran earlier in it count too.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

TEST_F(HostileClient, ValuesAndDescriptionsLargerThanAResponseAreErrors) {
  const std::string longName(size_t{4} << 20, 'n');
  std::string manyNames = "SELECT 1 AS c0";
  // Here no single name is large, but their sum is: 1999 names with 2100 letters each make
  // 4,197,900 bytes, just over the 4,194,304 of longName. Both statements end in WHERE 0, so they
  // yield no row and only the column description can be too big.
  for (int i = 1; i < 2000; ++i) absl::StrAppend(&manyNames, ", 1 AS c", i, std::string(2100, 'n'));
  struct Case {
    std::string statement;
    std::string message;
  } cases[] = {
      {"SELECT zeroblob(1e9)", "string or blob too big"},
      {"SELECT length(zeroblob(1e9))", "string or blob too big"},
      {"SELECT zeroblob(8e6)", "row 1 does not fit into one response"},
      {"SELECT 1, randomblob(3e6), randomblob(3e6)", "row 1 does not fit into one response"},
      {"SELECT 1 AS \"" + longName + "\" WHERE 0", "the result's columns take"},
      {manyNames + " WHERE 0", "the result's columns take"},
  };
  Client attacker(address());
  for (const Case& c : cases) {
    QueryResult result = attacker.Query(c.statement);
    // Some of these statements are over 4 MB long; uncut, they would bury the failure message.
    const std::string shown = c.statement.substr(0, 60);
    EXPECT_FALSE(result.status.ok()) << shown;
    EXPECT_NE(result.status.error_message().find(c.message), std::string::npos)
        << shown << ": " << result.status.error_message();
    ExpectOthersStillServed(address(), shown);
  }
  // The same value on its way into a table instead of a response: the limit must hold for Exec as
  // well, where no row is sent back.
  grpc::Status stored =
      attacker.Exec("CREATE TABLE big (b); INSERT INTO big VALUES (zeroblob(1e9))");
  EXPECT_NE(stored.error_message().find("string or blob too big"), std::string::npos)
      << stored.error_message();
  // The server runs in this process: a value made in full would have taken a gigabyte.
  EXPECT_LT(PeakResidentBytes(), size_t{512} << 20);
}

// The session's next call needs its connection: it is served only once the statement
// that held the connection has stopped.
void ExpectSessionUsable(Client& client, const std::string& after) {
  grpc::ClientContext context;
  // If the earlier statement still holds the connection, this call ends with DEADLINE_EXCEEDED
  // after 20 s instead of waiting for as long as the statement runs.
  context.set_deadline(Within(kStopBound));
  grpc::Status status = client.Exec(context, "SELECT 1");
  EXPECT_TRUE(status.ok()) << "after " << after << ": " << status.error_message();
}

// Three ways for a call to end, one after another in the same session. The check that closes each
// block also makes sure that the next one starts with a free connection.
TEST_F(HostileClient, ARunawayStatementStopsWhenItsCallEnds) {
  Client client(address());

  {  // a query stream the client cancels before any row came
    grpc::ClientContext context;
    odbc::v1::QueryRequest request;
    *request.mutable_auth() = client.auth;
    request.set_statement(kRunaway);
    // Goes through the stub directly, since the test has to cancel between opening the stream and
    // reading from it.
    auto reader = client.stub().Query(&context, request);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it start running
    context.TryCancel();
    odbc::v1::QueryResponse response;
    // Read must come back false before Finish is called: that marks the end of the stream, and
    // Finish then gives the status it ended with.
    EXPECT_FALSE(reader->Read(&response));
    EXPECT_EQ(reader->Finish().error_code(), StatusCode::CANCELLED);
    ExpectSessionUsable(client, "a cancelled query");
  }
  {  // an Exec past its deadline
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(300));
    EXPECT_EQ(client.Exec(context, kRunaway).error_code(), StatusCode::DEADLINE_EXCEEDED);
    ExpectSessionUsable(client, "an Exec past its deadline");
  }
  {  // an Exec the client cancels
    grpc::ClientContext context;
    // Exec blocks until the call ends, so it runs on a second thread while this one cancels. The
    // context is declared before the future and so outlives it; the future's destructor waits for
    // the thread that uses the context.
    auto exec = std::async(std::launch::async, [&] { return client.Exec(context, kRunaway); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    context.TryCancel();
    EXPECT_EQ(exec.get().error_code(), StatusCode::CANCELLED);
    ExpectSessionUsable(client, "a cancelled Exec");
  }
  ExpectOthersStillServed(address(), "runaway statements");
}

// Runs the runaway statement as `client`, with no deadline, until the server stops it.
std::future<grpc::Status> RunAway(Client& client) {
  // The thread keeps a reference to the client, which must therefore outlive the returned future:
  // callers declare the Client first. The context belongs to the thread, so callers cannot cancel
  // the call and only the server can end it.
  auto running = std::async(std::launch::async, [&client] {
    grpc::ClientContext context;
    return client.Exec(context, kRunaway);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it start running
  return running;
}

TEST_F(HostileClient, ARunawayStatementStopsWhenItsSessionCloses) {
  Client runner(address());
  std::future<grpc::Status> running = RunAway(runner);
  Client closer(address());
  // Both Clients now name the same session, so Close can be sent for it while the runner's own
  // thread is still blocked in Exec.
  closer.auth = runner.auth;
  grpc::ClientContext context;
  context.set_deadline(Within(kStopBound));
  odbc::v1::CloseResponse reply;
  // Close has a deadline of its own: it too must finish within 20 s, although a statement is
  // running in the session it closes.
  grpc::Status closed = closer.stub().Close(&context, runner.auth, &reply);
  EXPECT_TRUE(closed.ok()) << closed.error_message();
  ASSERT_EQ(running.wait_for(kStopBound), std::future_status::ready);
  // Not UNAUTHENTICATED: that would tell the client the statement never ran.
  EXPECT_EQ(running.get().error_code(), StatusCode::ABORTED);
}

TEST_F(HostileClient, ARunawayStatementStopsWhenItsSessionIsEvicted) {
  // The runner and the second client fill the share of two, so the third login has to push one
  // out. With three sessions at most, the limit of eight for the whole server plays no part.
  auto server = StartInProcess(
      InProcessConfig(dir_.path() / "small", {.maxSessions = 8, .maxSessionsPerClient = 2}));
  ASSERT_NE(server, nullptr);
  Client runner(server->Address());
  std::future<grpc::Status> running = RunAway(runner);
  Client second(server->Address());
  Client third(server->Address());  // beyond this client's share: the runner is its idlest
  ASSERT_EQ(running.wait_for(kStopBound), std::future_status::ready);
  EXPECT_EQ(running.get().error_code(), StatusCode::ABORTED);
  // The newcomer must have got a working session, not merely have ended the old one.
  ExpectSessionUsable(third, "an eviction");
}

TEST_F(HostileClient, ARunawayStatementDoesNotHoldUpShutdown) {
  Client runner(address());
  std::future<grpc::Status> running = RunAway(runner);
  // Shutdown runs on a thread of its own so that its duration can be held against kStopBound.
  auto stopped = std::async(std::launch::async, [&] { server_->Shutdown(); });
  ASSERT_EQ(stopped.wait_for(kStopBound), std::future_status::ready);
  ASSERT_EQ(running.wait_for(kStopBound), std::future_status::ready);
  const grpc::Status status = running.get();
  // A server that stops gives UNAVAILABLE, whereas closing or evicting a single session gives
  // ABORTED, as in the two tests above.
  EXPECT_EQ(status.error_code(), StatusCode::UNAVAILABLE);
  EXPECT_EQ(status.error_message(), "server shutting down");
}

// Repeats the shutdown test against a server in a process of its own, where the exit status counts
// as well: it must be 0 even with a statement running.
TEST(HostileClientOfTheProgram, ARunawayStatementDoesNotHoldUpSigterm) {
  ScratchDir dir;
  auto server = ServerProcess::Start(dir.path());
  ASSERT_NE(server, nullptr);
  Client runner("127.0.0.1:" + std::to_string(server->port()));
  std::future<grpc::Status> running = RunAway(runner);
  EXPECT_EQ(server->Stop(), 0) << server->Log();
  ASSERT_EQ(running.wait_for(kStopBound), std::future_status::ready);
  EXPECT_EQ(running.get().error_code(), StatusCode::UNAVAILABLE);
}

TEST_F(HostileClient, LongNamesAreCutShortInTheLog) {
  auto log = std::make_shared<std::string>();
  auto mutex = std::make_shared<std::mutex>();
  server::ServerConfig config = InProcessConfig(dir_.path() / "logged");
  // The callback shares ownership of the text and the mutex, so both last as long as any copy of
  // it does. The mutex keeps lines logged from different threads from corrupting the string.
  config.log = [log, mutex](const std::string& line) {
    std::lock_guard lock(*mutex);
    *log += line + "\n";
  };
  auto server = StartInProcess(std::move(config));
  ASSERT_NE(server, nullptr);
  Client client(server->Address());
  const std::string hugeName(size_t{4} << 20, 'u');
  // The name alone is 4,194,304 bytes, gRPC's default limit for a received message.
  // UNAUTHENTICATED thus also shows that the request was let in and the login itself was refused.
  EXPECT_EQ(client.Login(hugeName, "wrong", "master").error_code(), StatusCode::UNAUTHENTICATED);
  server->Shutdown();
  std::lock_guard lock(*mutex);
  // The bound covers the whole log, including what the client's first, successful login wrote. The
  // cut line still gives the name's full length, 4 << 20 = 4194304, which the last check looks
  // for.
  EXPECT_LT(log->size(), 2000u);
  EXPECT_NE(log->find("login refused for user 'uuuu"), std::string::npos) << *log;
  EXPECT_NE(log->find("(4194304 bytes)"), std::string::npos) << *log;
}

TEST_F(HostileClient, IdleSessionsExpire) {
  constexpr absl::Duration kIdle = absl::Milliseconds(300);
  auto server = StartInProcess(
      InProcessConfig(dir_.path() / "idle",
                      {.idleTransactionTimeout = absl::Hours(1), .idleSessionTimeout = kIdle}));
  ASSERT_NE(server, nullptr);
  Client client(server->Address());
  // Makes this a session that has been used, so that the idle limit is what ends it and not the
  // separate one for sessions unused since their login. The hour for idle transactions keeps that
  // limit out of the way too.
  client.MustExec("SELECT 1");
  // Four times the limit, 1200 ms, leaves the server time to notice the expiry.
  std::this_thread::sleep_for(absl::ToChronoMilliseconds(4 * kIdle));
  grpc::Status status = client.Exec("SELECT 1");
  EXPECT_EQ(status.error_code(), StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(status.error_message(), "no such session");
}

// Idle TCP connections to 127.0.0.1:`port`, open for as long as the object lives.
class IdleConnections {
 public:
  IdleConnections(int port, int count) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      // Non-blocking, so connect returns at once with EINPROGRESS while the kernel finishes the
      // handshake; opening over a thousand connections need not wait for each in turn.
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      EXPECT_GE(fd, 0) << std::strerror(errno);
      // EXPECT_GE only records the failure, and a constructor cannot use the ASSERT macros, so the
      // early return is explicit. The descriptors opened so far are still closed by the
      // destructor.
      if (fd < 0) return;
      // Stored before connect, so that the descriptor is closed even if connecting fails.
      fds_.push_back(fd);
      int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      EXPECT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
    }
  }
  ~IdleConnections() {
    for (int fd : fds_) close(fd);
  }
  // The object owns its descriptors: a copy would close each of them a second time, perhaps after
  // the number had been given to another file.
  IdleConnections(const IdleConnections&) = delete;
  IdleConnections& operator=(const IdleConnections&) = delete;

 private:
  std::vector<int> fds_;
};

grpc::Status LogIn(const std::string& address) {
  auto stub = odbc::v1::QOBService::NewStub(protocol::OpenChannel(address));
  odbc::v1::InitializationRequest request;
  request.set_username(kUser);
  request.set_password(kPassword);
  grpc::ClientContext context;
  // A server out of descriptors may leave a new connection waiting unaccepted; the deadline turns
  // that into a failed status.
  context.set_deadline(Within(kStopBound));
  odbc::v1::authPacket reply;
  return stub->InitializeConnection(&context, request, &reply);
}

// Starts with the soft limit on open files that most systems give a process: the server
// must raise it itself.
TEST(ManyConnections, IdleOnesBeyondTheUsualFileLimitDoNotLockOutLogins) {
  // More than kUsualLimit by 76, so the idle connections alone would use up a server that stayed
  // at the usual limit.
  constexpr rlim_t kConnections = 1100;
  constexpr rlim_t kUsualLimit = 1024;
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max < 3 * kConnections) GTEST_SKIP() << "the hard file limit is too low";
  ScratchDir dir;
  rlimit usual = own;
  // Only the soft limit is lowered. A process may raise that up to its hard limit, which stays as
  // it was, so the server has room to do so.
  usual.rlim_cur = kUsualLimit;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);
  // A child process inherits the limits in force when it starts, so Start has to stand between the
  // two setrlimit calls.
  auto server = ServerProcess::Start(dir.path());
  rlimit roomy = own;
  roomy.rlim_cur = own.rlim_max;  // this process holds the connections' other ends
  // Comes before the null check, so a server that failed to start does not leave this process at
  // 1024 files.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &roomy), 0);
  ASSERT_NE(server, nullptr);
  const std::string address = "127.0.0.1:" + std::to_string(server->port());
  {
    // Lives only to the end of the block: its destructor closes the connections before the second
    // login, which checks that the server recovers once they are gone.
    IdleConnections idle(server->port(), static_cast<int>(kConnections));
    grpc::Status status = LogIn(address);
    EXPECT_TRUE(status.ok()) << "with idle connections open: " << status.error_message();
  }
  grpc::Status status = LogIn(address);
  EXPECT_TRUE(status.ok()) << "once they closed: " << status.error_message();
  EXPECT_EQ(server->Stop(), 0);
  // The limit belongs to the whole process, so it is put back for the tests that run after this
  // one.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
}

}  // namespace
}  // namespace qob::testing
