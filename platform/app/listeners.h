#pragma once
// An ordered list of callbacks that stays safe while callbacks add or remove entries mid-pass.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/display/display_object.h"

namespace bm::app {

/// Identifies a registered listener, timer or tween; 0 is never issued.
using ListenerId = std::uint64_t;

template <class... Args> class ListenerList {
  public:
    using Fn = std::function<void(Args...)>;

    /// Adds a listener (called in the order of adding). With `bound`, the listener is dropped once
    /// that object is destroyed and never called again.
    ListenerId add(Fn fn, gfx::Handle bound = {}, bool isBound = false) {
        ListenerId id = ++lastId_;
        entries_.emplace(id, Entry{std::move(fn), std::move(bound), isBound});
        return id;
    }
    /// Removes a listener; false when it was not registered.
    bool remove(ListenerId id) { return entries_.erase(id) > 0; }
    bool contains(ListenerId id) const { return entries_.count(id) > 0; }
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

    /// Calls every listener present when the pass starts; one removed during the pass is skipped,
    /// one added during the pass waits for the next pass.
    void dispatch(Args... args) {
        std::vector<ListenerId> ids;
        ids.reserve(entries_.size());
        for (auto& [id, e] : entries_)
            ids.push_back(id);
        for (ListenerId id : ids) {
            auto it = entries_.find(id);
            if (it == entries_.end()) continue;
            if (it->second.isBound && !it->second.bound) {
                entries_.erase(it);
                continue;
            }
            Fn fn = it->second.fn; // the callback may remove itself
            fn(args...);
        }
    }

  private:
    struct Entry {
        Fn fn;
        gfx::Handle bound;
        bool isBound = false;
    };
    std::map<ListenerId, Entry> entries_;
    ListenerId lastId_ = 0;
};

} // namespace bm::app
