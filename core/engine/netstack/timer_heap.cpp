/*
 * Keeps pointers to timed entries in a binary min-heap laid out in a vector, with the earliest
 * deadline at the front. set() queues an entry or changes its deadline and remove() takes it out;
 * both then restore the order with up() or down(). Those move entries through swap(), which keeps
 * each stored index equal to the entry's slot.
 */
#include "core/engine/netstack/timer_heap.h"

#include <utility>

namespace kestrune::engine::netstack {

void TimerHeap::set(Timed* t, TimePoint when) {
  if (!t->queued()) {
    t->when_ = when;
    t->index_ = heap_.size();
    heap_.push_back(t);
    up(t->index_);
    return;
  }
  TimePoint old = t->when_;
  t->when_ = when;
  if (when < old) {
    up(t->index_);
  } else {
    down(t->index_);
  }
}

void TimerHeap::remove(Timed* t) {
  if (!t->queued()) return;
  std::size_t i = t->index_;
  std::size_t last = heap_.size() - 1;
  if (i != last) {
    swap(i, last);
    heap_.pop_back();
    // The entry moved in from the end can come from another subtree, so it may be earlier than its
    // new parent or later than its new children.
    if (i > 0 && heap_[i]->when_ < heap_[(i - 1) / 2]->when_) {
      up(i);
    } else {
      down(i);
    }
  } else {
    heap_.pop_back();
  }
  t->index_ = Timed::kNotQueued;
}

void TimerHeap::swap(std::size_t a, std::size_t b) {
  std::swap(heap_[a], heap_[b]);
  heap_[a]->index_ = a;
  heap_[b]->index_ = b;
}

void TimerHeap::up(std::size_t i) {
  while (i > 0) {
    std::size_t parent = (i - 1) / 2;
    if (!(heap_[i]->when_ < heap_[parent]->when_)) break;
    swap(i, parent);
    i = parent;
  }
}

void TimerHeap::down(std::size_t i) {
  std::size_t n = heap_.size();
  for (;;) {
    std::size_t l = 2 * i + 1;
    if (l >= n) break;
    std::size_t best = l;
    if (l + 1 < n && heap_[l + 1]->when_ < heap_[l]->when_) best = l + 1;
    if (!(heap_[best]->when_ < heap_[i]->when_)) break;
    swap(i, best);
    i = best;
  }
}

}  // namespace kestrune::engine::netstack
