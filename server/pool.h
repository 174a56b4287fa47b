// A fixed-size pool of database connections shared by the request threads.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace bm::server {

/// Hands out at most `limit` connections, made on demand by `make`; a caller waits for a free one.
template <typename Conn> class Pool {
  public:
    Pool(int limit, std::function<std::unique_ptr<Conn>()> make) : limit_(limit), make_(std::move(make)) {}

    /// A borrowed connection; returns to the pool when destroyed unless discard() was called.
    class Lease {
      public:
        Lease(Pool& pool, std::unique_ptr<Conn> conn) : pool_(&pool), conn_(std::move(conn)) {}
        Lease(Lease&& other) noexcept
            : pool_(std::exchange(other.pool_, nullptr)), conn_(std::move(other.conn_)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (pool_) pool_->giveBack(std::move(conn_));
        }
        Conn& operator*() { return *conn_; }
        Conn* operator->() { return conn_.get(); }
        /// Drops a broken connection; the pool makes a new one when next asked.
        void discard() { conn_.reset(); }

      private:
        Pool* pool_;
        std::unique_ptr<Conn> conn_;
    };

    Lease acquire() {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return !idle_.empty() || made_ < limit_; });
        if (!idle_.empty()) {
            auto conn = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(conn));
        }
        ++made_;
        lock.unlock();
        try {
            return Lease(*this, make_());
        } catch (...) {
            giveBack(nullptr);
            throw;
        }
    }

  private:
    void giveBack(std::unique_ptr<Conn> conn) {
        {
            std::lock_guard lock(mutex_);
            if (conn)
                idle_.push_back(std::move(conn));
            else
                --made_;
        }
        freed_.notify_one();
    }

    int limit_;
    int made_ = 0;
    std::function<std::unique_ptr<Conn>()> make_;
    std::vector<std::unique_ptr<Conn>> idle_;
    std::mutex mutex_;
    std::condition_variable freed_;
};

} // namespace bm::server
