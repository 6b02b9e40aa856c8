/*
 * Keeps, for each followed row, the value last sent and when it went, and turns the document's
 * revisions into messages sent at most once an interval per row. Follow takes the present value as
 * already sent, so only later changes go out. TakeDue first marks the rows whose revision passed
 * seen_ as waiting, then sends those whose value differs and whose interval is over, and reports
 * the earliest time among the rest.
 */
#include "remote/ValueFollower.h"

#include <algorithm>

CValueFollower::CValueFollower(int perSecond)
    : interval_(std::chrono::duration_cast<Time::duration>(std::chrono::seconds(1)) / perSecond) {}

void CValueFollower::Follow(const CTreeDocument& document, std::size_t row) {
  if (Follows(row)) return;
  const TreeValue& value = TreeValues()[row];
  // What was seen before stays seen: the values followed already keep their
  // changes waiting.
  if (followed_.empty()) seen_ = document.Revision(value.changes);
  followed_.push_back({row, ValueOf(document, value).value_or(Numbers()), Time(), false});
}

void CValueFollower::Forget(std::size_t row) {
  std::erase_if(followed_, [row](const Followed& f) { return f.row == row; });
}

bool CValueFollower::Follows(std::size_t row) const {
  return std::any_of(followed_.begin(), followed_.end(), [row](const Followed& f) { return f.row == row; });
}

CValueFollower::Due CValueFollower::TakeDue(const CTreeDocument& document, Time now) {
  const std::vector<TreeValue>& values = TreeValues();
  Due due;
  std::uint64_t latest = seen_;
  for (Followed& f : followed_) {
    const std::uint64_t revision = document.Revision(values[f.row].changes);
    // A row stays waiting across calls until its value is sent or found unchanged, so a change
    // held back by the interval is not lost when seen_ moves on.
    if (revision > seen_) f.waiting = true;
    latest = std::max(latest, revision);
  }
  seen_ = latest;
  for (Followed& f : followed_) {
    if (!f.waiting) continue;
    const std::optional<Numbers> value = ValueOf(document, values[f.row]);
    if (!value || *value == f.sent) {
      f.waiting = false;
      continue;
    }
    // Too soon after the last send: the row keeps waiting, and a later call sends whatever value
    // it has then, so only the latest goes out.
    if (now < f.sentAt + interval_) {
      due.next = due.next ? std::min(*due.next, f.sentAt + interval_) : f.sentAt + interval_;
      continue;
    }
    due.send.push_back({f.row, *value});
    f.sent = *value;
    f.sentAt = now;
    f.waiting = false;
  }
  return due;
}
