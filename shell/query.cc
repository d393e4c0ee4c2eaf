#include "shell/query.h"

#include <atomic>

#include "shell/paged_output.h"
#include "shell/result_table.h"

namespace qob::shell {

QueryOutcome RunQuery(Session& session, std::string_view query) {
  const sql::Context context = session.nextContext();
  sql::Result<sql::Rows> rows = session.db().Query(context, query);
  if (!rows.ok()) {
    session.QueryError(rows.error().message());
    return {false, true, std::nullopt};
  }

  // Asked between rows: a flag the cancellation sets costs less than asking the context.
  std::atomic<bool> cancelled = false;
  const sql::Context::Registration onCancel =
      context.OnCancel([&cancelled] { cancelled.store(true, std::memory_order_relaxed); });
  std::optional<PagedOutput> paged;
  if (session.MayPage()) paged.emplace(session.terminal(), session.screen(), session.paging);
  OutputOptions options = session.ResultOptions();
  options.stop = [&] {
    return cancelled.load(std::memory_order_relaxed) || (paged && paged->gone());
  };
  RowsWritten written =
      WriteResultTable(*rows, paged ? paged->stream() : session.results(), options);
  if (paged) paged->Finish();
  // A pager that was quit wanted no more; Ctrl-C is said as the statement's error.
  if (written.stopped && !written.error && cancelled.load()) written.error = context.Err();
  if (written.error) session.QueryError(written.error.message());
  (void)rows->Close();
  if (EndsMidLine(session.format)) session.results() << "\n\n";
  session.results().flush();
  return {true, static_cast<bool>(written.error), written.rows};
}

}  // namespace qob::shell
