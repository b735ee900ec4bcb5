// SPDX-License-Identifier: GPL-3.0-or-later
// A short fixed list of functions registered by the layers above: each one
// at most once, kept in the order added, the rest dropped once the list is
// full.  Lists live in namespace-scope statics and need no construction, so
// they may be filled before main.
#pragma once

template <typename Fn, int N>
class HookList {
 public:
  // A null function, one already there, or one past the N-th changes nothing.
  void Add(Fn fn) {
    if (!fn) return;
    for (int i = 0; i < count_; i++)
      if (fns_[i] == fn) return;
    if (count_ < N) fns_[count_++] = fn;
  }
  const Fn *begin() const { return fns_; }
  const Fn *end() const { return fns_ + count_; }

 private:
  Fn fns_[N] = {};
  int count_ = 0;
};
