// brindlemoor-server: serves the game's remote configuration, cloud backup and policy pages.
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "server/log.h"
#include "server/remote_config.h"
#include "server/service.h"
#include "server/store.h"

namespace {

// The defaults quoted here are typed by hand from Options, and the 16 from the cap in main, so
// change both together.
constexpr const char* kUsage = R"(usage: brindlemoor-server [options]

Serves the game's remote configuration (GET /ad/ad.php), the cloud backup of its
settings (POST /cloud/get.php, POST /cloud/sync.php), the policy pages
(GET /policy/privacy.html, GET /policy/potocol.html) and GET /healthz.

options:
  --port N                  TCP port (default 8088); 0 picks a free port
  --bind ADDR               address to listen on (default 127.0.0.1); 0.0.0.0 for all
  --store SPEC              sqlite:PATH or postgresql://USER@HOST:PORT/DB
                            (default sqlite:DATA_DIR/brindlemoor.sqlite3)
  --config FILE             the remote configuration, one JSON object whose members
                            every launch receives (default: the built-in copy of
                            server/config/ad.json); re-read when the file changes
  --data-dir DIR            where the SQLite file lives (default
                            $XDG_DATA_HOME/brindlemoor-server, else
                            ~/.local/share/brindlemoor-server)
  --cloud-password-file F   file whose first line is the cloud password; the
                            environment variable BRINDLEMOOR_CLOUD_PASSWORD is read
                            when this is not given. Without either the cloud
                            endpoints answer 503.
  --threads N               request threads (default 64); each keep-alive connection
                            holds one while open. The store gets min(N, 16) connections
  --help                    this text

Once listening, the server writes exactly one line to standard output:
  listening on http://ADDR:PORT
and nothing else there; its log (one line per request) goes to standard error.
SIGTERM or SIGINT: finishes the requests under way and exits with status 0.
)";

// An empty path or string means not given: parse fills in dataDir, openStore and RemoteConfig
// receive an empty store or config as it is, and cloudPassword turns to the environment when
// passwordFile is empty.
struct Options {
    int port = 8088;
    std::string bind = "127.0.0.1";
    std::string store;
    std::filesystem::path config;
    std::filesystem::path dataDir;
    std::filesystem::path passwordFile;
    int threads = 64;
};

// Exits with 2 for a wrong command line or setting, while main returns 1 for other start failures.
// std::exit does not unwind, so destructors of the callers' locals do not run.
[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "brindlemoor-server: %s\n(see --help)\n", message.c_str());
    std::exit(2);
}

int number(const std::string& flag, const std::string& text, int lo, int hi) {
    try {
        std::size_t used = 0;
        int v = std::stoi(text, &used);
        // stoi stops at the first character it cannot use, so used must cover the whole text:
        // "80x" gives 80 with used 2 of 3 and is refused. Text without digits or beyond int makes
        // stoi throw and ends in the same message.
        if (used == text.size() && v >= lo && v <= hi) return v;
    } catch (const std::exception&) {
    }
    usageError(flag + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
}

std::filesystem::path defaultDataDir() {
    // A variable set to an empty string counts as unset; with neither, the directory is relative
    // to the working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "brindlemoor-server";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/brindlemoor-server";
    return "brindlemoor-server-data";
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        std::string value;
        // Accepts "--port=80" as well as "--port 80". Splitting at the first = keeps later ones in
        // the value, so "--store=a=b" gives "a=b".
        if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            usageError(arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unknown argument " + arg);
        }
        if (arg == "--port")
            o.port = number(arg, value, 0, 65535);
        else if (arg == "--bind")
            o.bind = value;
        else if (arg == "--store")
            o.store = value;
        else if (arg == "--config")
            o.config = value;
        else if (arg == "--data-dir")
            o.dataDir = value;
        else if (arg == "--cloud-password-file")
            o.passwordFile = value;
        else if (arg == "--threads")
            o.threads = number(arg, value, 1, 1024);
        else
            usageError("unknown option " + arg);
    }
    if (o.dataDir.empty()) o.dataDir = defaultDataDir();
    return o;
}

std::optional<std::string> cloudPassword(const Options& o) {
    std::string pw;
    // A given file wins over the variable even when its first line is empty, which leaves the
    // backup off.
    if (!o.passwordFile.empty()) {
        std::ifstream in(o.passwordFile);
        if (!in) usageError("cannot read the cloud password file " + o.passwordFile.string());
        std::getline(in, pw);
        // getline removes the newline but leaves the carriage return of a CRLF file, which would
        // then count as part of the password.
        if (!pw.empty() && pw.back() == '\r') pw.pop_back();
    } else if (const char* env = std::getenv("BRINDLEMOOR_CLOUD_PASSWORD")) {
        pw = env;
    }
    // Keeps the secret out of any child's environment.
    unsetenv("BRINDLEMOOR_CLOUD_PASSWORD");
    // An empty password counts as none, so a request with an empty pswd cannot match it.
    if (pw.empty()) return std::nullopt;
    return pw;
}

} // namespace

int main(int argc, char** argv) {
    using namespace bm::server;
    Options opt = parse(argc, argv);
    auto password = cloudPassword(opt);

    // Termination signals are taken by one thread with sigwait; every other thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Threads inherit the mask of their creator, so this must come before any are started; in an
    // unblocked thread the signal's default action would end the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection the client has closed then fails with an error instead of killing
    // the process.
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<Store> store;
    std::unique_ptr<RemoteConfig> config;
    try {
        std::filesystem::create_directories(opt.dataDir);
        // The smaller of the two counts: 8 threads ask for 8 connections, 64 for 16.
        store = openStore(opt.store, opt.dataDir, std::min(opt.threads, 16));
        config = std::make_unique<RemoteConfig>(opt.config);
    } catch (const std::invalid_argument& e) {
        usageError(e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brindlemoor-server: %s\n", e.what());
        return 1;
    }

    httplib::Server server;
    int threads = opt.threads;
    // The library takes ownership of the pool returned here and deletes it.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    Service service(*store, *config, password);
    service.install(server);
    // The library listens with a backlog of 5, so a burst of new clients would see dropped SYNs
    // and a second's retransmit; the listening socket is kept to listen again with a deeper one.
    int listenFd = -1;
    server.set_socket_options([&listenFd](socket_t sock) {
        // Setting this hook replaces the library's own option setup, so the defaults are applied
        // by hand. It runs during the bind calls below, so listenFd is known when listen is called
        // again.
        httplib::default_socket_options(sock);
        listenFd = sock;
    });

    // After the bind calls port holds the port really bound, or -1 on failure; opt.port keeps the
    // requested one for the error message.
    int port = opt.port;
    if (port == 0)
        port = server.bind_to_any_port(opt.bind);
    else if (!server.bind_to_port(opt.bind, port))
        port = -1;
    if (port > 0 && listenFd >= 0) ::listen(listenFd, SOMAXCONN);
    if (port <= 0) {
        std::fprintf(stderr, "brindlemoor-server: cannot listen on %s port %d\n", opt.bind.c_str(), opt.port);
        return 1;
    }

    std::thread([&server, stopSignals] {
        int sig = 0;
        // stop() makes listen_after_bind return in main, which then exits with 0. The thread is
        // detached because it would wait here for ever if the server ended without a signal.
        sigwait(&stopSignals, &sig);
        logLine(std::string("stopping on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
        server.stop();
    }).detach();

    std::string host = opt.bind.find(':') != std::string::npos ? "[" + opt.bind + "]" : opt.bind;
    std::printf("listening on http://%s:%d\n", host.c_str(), port);
    // Output to a pipe is fully buffered, so without the flush a parent process waiting for this
    // line would not see it.
    std::fflush(stdout);
    logLine("store " + store->describe() + "; configuration " + config->describe() + "; cloud backup " +
            (password ? "on" : "off (no password configured)"));

    server.listen_after_bind();
    logLine("stopped");
    return 0;
}
