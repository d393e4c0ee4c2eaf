#pragma once

namespace qob::sql {

// Isolation levels, numbered as every driver receives them.
enum class IsolationLevel : int {
  Default = 0,  // no particular level asked for
  ReadUncommitted = 1,
  ReadCommitted = 2,
  WriteCommitted = 3,
  RepeatableRead = 4,
  Snapshot = 5,
  Serializable = 6,
  Linearizable = 7,
};

struct TxOptions {
  IsolationLevel isolation = IsolationLevel::Default;
  bool readOnly = false;
};

}  // namespace qob::sql
