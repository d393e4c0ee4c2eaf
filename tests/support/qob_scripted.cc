// The fake driver registered under "qob" in place of QOB's, answering from the file that
// QOB_ANSWERS names. Linked with the shell's own main, it is the whole qob program against
// scripted answers, also where the QOB driver is not built (Windows, under Wine).

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/paths.h"
#include "sql/sql.h"
#include "tests/support/fake_driver.h"
#include "tests/support/scripted_answers.h"

namespace qob::testing {
namespace {

// Reads the answers when the shell opens its first connection, so that a missing file is
// the error of that statement rather than of the program's start.
class ScriptedDriver final : public sql::driver::Driver {
 public:
  sql::Result<std::unique_ptr<sql::driver::Conn>> Open(std::string_view dsn) override {
    std::call_once(loaded_, [this] { loadError_ = Load(); });
    if (loadError_) return loadError_;
    return fake_->Open(dsn);
  }

 private:
  sql::Error Load() {
    const char* path = std::getenv("QOB_ANSWERS");
    if (path == nullptr) return sql::Error("QOB_ANSWERS names no file of answers");
    sql::Result<std::filesystem::path> name = platform::FileSystemPath(path);
    if (!name.ok()) return name.error();
    std::ifstream file(*name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) return sql::Error(std::string("cannot read ") + path);
    return LoadAnswers(text.str(), *backend_);
  }

  std::shared_ptr<FakeBackend> backend_ = [] {
    auto backend = std::make_shared<FakeBackend>();
    backend->scriptedOnly = true;
    return backend;
  }();
  std::shared_ptr<sql::driver::Driver> fake_ = NewFakeDriver(backend_);
  std::once_flag loaded_;
  sql::Error loadError_;
};

[[maybe_unused]] const sql::Error kRegistered =
    sql::Register("qob", std::make_shared<ScriptedDriver>());

}  // namespace
}  // namespace qob::testing
