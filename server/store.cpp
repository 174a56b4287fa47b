// Picks the storage backend from the --store value.
#include <stdexcept>

#include "server/store.h"

namespace bm::server {

std::unique_ptr<Store> openStore(const std::string& spec, const std::filesystem::path& dataDir,
                                 int connections) {
    if (spec.empty()) return openSqliteStore(dataDir / "brindlemoor.sqlite3", connections);
    // Searching from position 0 only makes rfind a prefix test; "sqlite:data/a.db" leaves
    // "data/a.db" after the 7 prefix characters.
    if (spec.rfind("sqlite:", 0) == 0) {
        std::string path = spec.substr(7);
        if (path.empty()) throw std::invalid_argument("--store sqlite: needs a file path");
        return openSqliteStore(path, connections);
    }
    // The URI goes on whole, scheme included, since the PostgreSQL backend hands it to libpqxx and
    // finds the host after "://".
    if (spec.rfind("postgresql://", 0) == 0 || spec.rfind("postgres://", 0) == 0)
        return openPostgresStore(spec, connections);
    throw std::invalid_argument("--store must be sqlite:PATH or postgresql://...");
}

} // namespace bm::server
