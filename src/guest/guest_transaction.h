#pragma once

// Scopes that make a native step safe to retry: whatever raises inside leaves guest memory as it
// was when the transaction began.

#include "guest/guest_ram.h"

namespace hq7 {

// Opens a transaction on a GuestRam and rolls it back at scope end unless committed. A scope that
// found a transaction already open raises and owns nothing.
class GuestTransaction {
 public:
  GuestTransaction() = default;
  explicit GuestTransaction(GuestRam& ram) { begin(ram); }
  ~GuestTransaction() { rollback(); }
  GuestTransaction(const GuestTransaction&) = delete;
  GuestTransaction& operator=(const GuestTransaction&) = delete;

  // Rolls back a transaction this scope still holds, then opens a new one on ram. Raises
  // "Nested guest transactions are unsupported" when ram has one open already; that outer
  // transaction and its journal stay untouched.
  void begin(GuestRam& ram);
  // Nothing when the scope opened nothing; raises "Guest transaction already completed" when it
  // was committed or rolled back already.
  void commit();
  // Restores every journaled page when the scope holds an open transaction; else nothing.
  void rollback() noexcept;

  bool opened() const { return opened_; }
  bool pending() const { return pending_; }

 private:
  GuestRam* ram_ = nullptr;
  bool pending_ = false;
  bool opened_ = false;
};

// Guard for native code that opens a transaction inline: leaving the scope armed rolls back.
class TransactionRollback {
 public:
  explicit TransactionRollback(GuestRam& ram) : ram_(ram) {}
  ~TransactionRollback() {
    if (armed_) ram_.rollback_transaction();
  }
  TransactionRollback(const TransactionRollback&) = delete;
  TransactionRollback& operator=(const TransactionRollback&) = delete;

  // The normal path: commits ram's transaction and disarms the guard.
  void commit() {
    ram_.commit_transaction();
    armed_ = false;
  }
  void disarm() { armed_ = false; }
  bool armed() const { return armed_; }

 private:
  GuestRam& ram_;
  bool armed_ = true;
};

}  // namespace hq7
