#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/TreeValues.h"

// The values of the table (TreeValues) that one peer follows, and what it
// was last sent of each: the changes that the document's edits report
// (CTreeDocument::Revision) go out at most perSecond times a second for each
// value, the latest value always last. Only the values the edits touched
// are read again.
class CValueFollower {
 public:
  using Time = std::chrono::steady_clock::time_point;

  explicit CValueFollower(int perSecond);

  // Follows the value of row (its index in TreeValues()) from its present
  // value in document on: only its changes are sent. Nothing when it is
  // followed already.
  void Follow(const CTreeDocument& document, std::size_t row);
  void Forget(std::size_t row);
  bool Follows(std::size_t row) const;
  bool Empty() const { return followed_.empty(); }

  struct Message {
    std::size_t row;
    Numbers value;
  };
  struct Due {
    std::vector<Message> send;  // marked sent at now
    std::optional<Time> next;   // when the next change that waits is due
  };
  // The changes due at now, each with the present value; those that wait
  // their turn are due at next.
  Due TakeDue(const CTreeDocument& document, Time now);

 private:
  struct Followed {
    std::size_t row;
    Numbers sent;
    Time sentAt;
    bool waiting = false;
  };
  const Time::duration interval_;
  std::vector<Followed> followed_;
  std::uint64_t seen_ = 0;  // the revision of the followed values last looked at
};
