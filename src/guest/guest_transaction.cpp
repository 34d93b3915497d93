#include "guest/guest_transaction.h"

#include <stdexcept>

namespace hq7 {

void GuestTransaction::begin(GuestRam& ram) {
  rollback();
  // A scope reused after a commit must not keep the claim on its earlier transaction: if this
  // begin is refused, the scope's end would otherwise roll back a transaction it does not own.
  opened_ = false;
  ram_ = &ram;
  pending_ = true;
  ram.begin_transaction();
  opened_ = true;
}

void GuestTransaction::commit() {
  if (!opened_) return;
  if (!pending_) throw std::logic_error(kTransactionCompletedMessage);
  ram_->commit_transaction();
  pending_ = false;
}

void GuestTransaction::rollback() noexcept {
  if (!opened_ || !pending_) return;
  ram_->rollback_transaction();
  pending_ = false;
}

}  // namespace hq7
