// Results kept by key, for work repeated on the same inputs (a date text, a
// country code). The keys come from files, so the table is bounded: once it
// holds Limit results it starts afresh. One thread's own: keep it
// thread_local where several threads ask.
//
//   thread_local BoundedMemo<OldDate, 8192> parsed;
//   OldDate date = parsed.get(key, [&] { return parse(text); });
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

template <typename Value, size_t Limit>
class BoundedMemo {
  public:
    // The result kept for key, else compute()'s, which is then kept.
    template <typename Compute>
    Value get(std::string key, Compute compute) {
        auto known = kept_.find(key);
        if (known != kept_.end()) return known->second;
        if (kept_.size() >= Limit) kept_.clear();
        Value value = compute();
        kept_.emplace(std::move(key), value);
        return value;
    }

  private:
    std::unordered_map<std::string, Value> kept_;
};
