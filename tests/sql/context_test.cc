// Context: cancellation and deadlines, passed from parents to children, and the
// callbacks that watch for cancellation.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sql/context.h"

namespace qob::testing {
namespace {

using sql::Context;
using sql::ErrCanceled;
using sql::ErrDeadlineExceeded;
using sql::WithCancel;
using sql::WithDeadline;
using sql::WithTimeout;

using namespace std::chrono_literals;

// A wall-clock jump neither stretches nor cuts a deadline.
static_assert(Context::Clock::is_steady);

TEST(ContextTest, BackgroundNeverEnds) {
  Context background;
  EXPECT_FALSE(background.Err());
  EXPECT_FALSE(background.Deadline());
  bool ran = false;
  auto registration = background.OnCancel([&] { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(ContextTest, CancellationReachesChildrenNotParents) {
  auto [parent, cancelParent] = WithCancel(Context());
  auto [child, cancelChild] = WithCancel(parent);
  auto [grandchild, cancelGrandchild] = WithCancel(child);

  cancelChild();
  EXPECT_FALSE(parent.Err());
  EXPECT_EQ(child.Err(), ErrCanceled);
  EXPECT_EQ(grandchild.Err(), ErrCanceled);

  auto [sibling, cancelSibling] = WithCancel(parent);
  cancelParent();
  cancelParent();  // again: nothing more happens
  EXPECT_EQ(sibling.Err(), ErrCanceled);

  auto [late, cancelLate] = WithCancel(parent);  // a child of a cancelled parent
  EXPECT_EQ(late.Err(), ErrCanceled);
}

TEST(ContextTest, DeadlinesAreTheEarliestOfTheChain) {
  const auto now = Context::Clock::now();
  auto [parent, cancelParent] = WithDeadline(Context(), now + 1h);
  auto [later, cancelLater] = WithDeadline(parent, now + 2h);
  auto [sooner, cancelSooner] = WithDeadline(parent, now + 30min);
  EXPECT_EQ(later.Deadline(), now + 1h);
  EXPECT_EQ(sooner.Deadline(), now + 30min);
  EXPECT_FALSE(sooner.Err());

  auto [past, cancelPast] = WithTimeout(parent, -1s);
  EXPECT_EQ(past.Err(), ErrDeadlineExceeded);
  bool ran = false;
  auto registration = past.OnCancel([&] { ran = true; });
  EXPECT_FALSE(ran);  // a passed deadline does not run callbacks
  cancelPast();
  EXPECT_TRUE(ran);
  EXPECT_EQ(past.Err(), ErrDeadlineExceeded);  // the first reason stays
}

TEST(ContextTest, CallbacksRunOnceOnCancelAndNotAfterUnregistering) {
  auto [ctx, cancel] = WithCancel(Context());
  int kept = 0, dropped = 0;
  auto keep = ctx.OnCancel([&] { ++kept; });
  {
    auto drop = ctx.OnCancel([&] { ++dropped; });
  }
  cancel();
  cancel();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);

  int late = 0;
  auto registration = ctx.OnCancel([&] { ++late; });
  EXPECT_EQ(late, 1);  // already cancelled: at once
}

TEST(ContextTest, UnregisteringWaitsForARunningCallback) {
  auto [ctx, cancel] = WithCancel(Context());
  std::atomic<bool> started{false}, release{false}, finished{false};
  auto registration = std::make_unique<Context::Registration>(ctx.OnCancel([&] {
    started = true;
    while (!release) std::this_thread::yield();
    finished = true;
  }));
  std::thread canceller([&, cancel = cancel] { cancel(); });
  while (!started) std::this_thread::yield();

  std::atomic<bool> finishedWhenUnregistered{false};
  std::thread unregister([&] {
    registration.reset();
    finishedWhenUnregistered = finished.load();
  });
  std::this_thread::sleep_for(10ms);  // give a wrong implementation the chance to return early
  release = true;
  unregister.join();
  canceller.join();
  EXPECT_TRUE(finishedWhenUnregistered);
}

TEST(ContextTest, CallbackMayDropItsOwnRegistration) {
  auto [ctx, cancel] = WithCancel(Context());
  Context::Registration registration;
  registration = ctx.OnCancel([&] { registration = Context::Registration(); });
  cancel();  // must not wait for itself
  SUCCEED();
}

}  // namespace
}  // namespace qob::testing
