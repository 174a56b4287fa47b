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

/// The one pass over id-keyed entries (listeners, timers, tweens) whose callbacks may change them
/// mid-pass: visits, in id order, every entry that is present when the pass starts and passes
/// `select`, if it is still present when its turn comes; entries added during the pass wait for
/// the next one. visit(iterator) may erase its own entry or any other.
template <class Map, class Select, class Visit> void livePass(Map& entries, Select select, Visit visit) {
    std::vector<typename Map::key_type> ids;
    ids.reserve(entries.size());
    for (auto& entry : entries)
        if (select(entry.second)) ids.push_back(entry.first);
    for (const auto& id : ids) {
        auto it = entries.find(id);
        if (it != entries.end()) visit(it);
    }
}

template <class... Args> class ListenerList {
  public:
    using Fn = std::function<void(Args...)>;

    /// Adds a listener (called in the order of adding). With `bound`, the listener is dropped once
    /// that object is destroyed and never called again.
    ListenerId add(Fn fn, gfx::Handle<> bound = {}, bool isBound = false) {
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
        livePass(
            entries_, [](const Entry&) { return true; },
            [&](auto it) {
                if (it->second.isBound && !it->second.bound) {
                    entries_.erase(it);
                    return;
                }
                Fn fn = it->second.fn; // the callback may remove itself
                fn(args...);
            });
    }

  private:
    struct Entry {
        Fn fn;
        gfx::Handle<> bound;
        bool isBound = false;
    };
    std::map<ListenerId, Entry> entries_;
    ListenerId lastId_ = 0;
};

} // namespace bm::app
