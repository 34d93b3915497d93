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

// The scope of a native step that may run inside or outside a frame: it joins the transaction
// open on ram, or else opens one of its own, which commit() commits and which rolls back when the
// scope is left without it. In a joined transaction the caller's commit or rollback decides.
class JoinedTransaction {
 public:
  explicit JoinedTransaction(GuestRam& ram) {
    if (!ram.in_transaction()) owned_.begin(ram);
  }

  void commit() { owned_.commit(); }
  // True when the scope opened the transaction itself.
  bool owns() const { return owned_.opened(); }

 private:
  GuestTransaction owned_;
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
