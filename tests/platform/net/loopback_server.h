/*
 * Listens on the loopback interface and turns each connection into one parsed request, a stored
 * copy of it and one handler call. The constructor opens the socket and starts the acceptor
 * thread, which gives every accepted connection its own thread to read, parse, record and answer
 * the request, then close the socket. Waits are cut into 20 ms polls so that the shared stop flag
 * is seen soon. The destructor raises that flag and joins every thread, so a handler that blocks
 * must watch the flag it is given.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 with a port chosen by the system, one thread per connection.
// Each request is read whole (headers and a Content-Length body) and handed to the test's handler,
// which writes whatever bytes it likes to the socket: good answers, broken ones, or nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

struct Received {
    std::string method, target, body;
    std::map<std::string, std::string> headers; // names in lower case
};

class LoopbackServer {
  public:
    using Handler = std::function<void(const Received&, int fd, const std::atomic<bool>& stopping)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 16);
        // With port 0 bound, the real number is known only by asking the socket for it.
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, because the loop needs a listening socket and the members declared after
        // acceptor_ already built.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackServer() {
        // The acceptor is joined first, so no thread can be added to connections_ while the loop
        // below walks it. The listening socket closes only after its last user has ended.
        stopping_ = true;
        acceptor_.join();
        for (auto& t : connections_)
            t.join();
        ::close(listen_);
    }

    int port() const { return port_; }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }
    std::vector<Received> received() const {
        // Returns a copy made under the lock, since connection threads may append while a test
        // looks.
        std::lock_guard lock(mutex_);
        return received_;
    }

    /// Writes a complete answer.
    static void respond(int fd, int status, const std::string& body, const std::string& extraHeaders = "") {
        // Each line in extraHeaders must end in its own CRLF, because the blank line that ends the
        // head follows directly.
        std::string head = "HTTP/1.1 " + std::to_string(status) +
                           " X\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
        writeAll(fd, head + body);
    }
    static void writeAll(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // departed client into an error return instead of a SIGPIPE that would end the test
            // process.
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    /// Holds the connection open without answering until the client leaves or the server stops.
    static void stall(int fd, const std::atomic<bool>& stopping) {
        char buf[256];
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            // Bytes that arrive are thrown away; a recv of 0 means the client closed.
            if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
        }
    }

  private:
    void acceptLoop() {
        while (!stopping_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            // The new thread owns fd and closes it after serve returns, so handlers must not close
            // it themselves.
            connections_.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    // Reads until the whole request is in, with short polls so a stop is noticed.
    bool readMore(int fd, std::string& buf) {
        char chunk[65536];
        // One call appends a single chunk and returns true; false means the peer closed, reading
        // failed or the server is stopping.
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, 20);
            if (r == 0) continue;
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buf.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        return false;
    }

    void serve(int fd) {
        std::string buf;
        std::size_t end;
        // The whole buffer is searched again after each read, so a blank line split between two
        // chunks is still found.
        while ((end = buf.find("\r\n\r\n")) == std::string::npos)
            if (!readMore(fd, buf)) return;
        Received r;
        std::string head = buf.substr(0, end);
        std::size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the target "/a".
        std::size_t s1 = first.find(' '), s2 = first.rfind(' ');
        r.method = first.substr(0, s1);
        r.target = first.substr(s1 + 1, s2 - s1 - 1);
        std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            std::size_t e = head.find("\r\n", pos);
            // The last header has no CRLF of its own here, because head was cut just before the
            // blank line.
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::size_t v = line.find_first_not_of(' ', colon + 1);
                r.headers[name] = v == std::string::npos ? "" : line.substr(v);
            }
            pos = e + 2;
        }
        std::size_t length = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
        // Body bytes that came in the same chunks as the head are kept; the loop reads only what
        // is still lacking.
        r.body = buf.substr(end + 4);
        while (r.body.size() < length)
            if (!readMore(fd, r.body)) return;
        {
            // Recorded before the handler runs, so a client that has its answer finds the request
            // in received(). The lock is released first, which lets a handler call received() too.
            std::lock_guard lock(mutex_);
            received_.push_back(r);
        }
        handler_(r, fd, stopping_);
    }

    // Shared by all connection threads, so calls can overlap and any state it captures needs its
    // own locking.
    Handler handler_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_; // touched only by the acceptor thread until it is joined
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};

} // namespace testnet
