// The cloud transfers of tinyutils: the server's copy of the settings down into the temporary
// file, the temporary file up to the server.
#include "src/common/frame/tinyutils.h"

#include <utility>

#include "platform/core/console.h"
#include "src/common/frame/jsonutil.h"
#include "src/common/frame/log.h"

namespace bm {
namespace {

// The query both endpoints share. The password is passed separately so that no address that is
// logged ever holds it.
std::string playerQuery(const std::string& productId, const std::string& playerId) {
    return "appid=" + net::percentEncode(productId) + "&gcid=" + net::percentEncode(playerId);
}

} // namespace

TinyUtils::TinyUtils() = default;
TinyUtils::TinyUtils(CloudDeps cloud) : cloud_(std::make_unique<CloudDeps>(std::move(cloud))) {}
TinyUtils::~TinyUtils() = default;

net::RequestId TinyUtils::downloadSettings(const std::string& productId, const std::string& playerId,
                                           std::function<void(bool success)> onDone) {
    if (!cloud_ || productId.empty() || playerId.empty()) return 0;
    const std::string base = cloud_->serverUrl + "/cloud/get.php?";
    const std::string query = playerQuery(productId, playerId);
    cloud_->log.debug("download", base + query);

    net::Request req;
    req.method = net::Method::Post;
    req.url = base + "pswd=" + net::percentEncode(cloud_->password) + "&" + query;
    req.responseFile = net::FileRef{std::string(kSettingsCopy), files::Dir::Temporary};
    req.maxResponseBytes = 4 << 20; // the server keeps copies of at most 1 MiB
    req.check = isJsonObjectFile;   // a cut-short copy must not replace the last good one
    CloudDeps* cloud = cloud_.get();
    return cloud_->http.request(std::move(req), [cloud, onDone = std::move(onDone)](const net::Event& e) {
        if (e.phase != net::Event::Phase::Ended) return;
        // The client saves only a 2xx answer, so a 404 or an error page leaves no file.
        bool saved = !e.isError && e.responseFile.has_value();
        if (!saved && cloud->hideActivityIndicator) cloud->hideActivityIndicator();
        if (onDone) onDone(saved);
    });
}

bool TinyUtils::uploadSettings(const std::string& productId, const std::string& playerId,
                               std::function<void(const std::string& response)> onDone, bool force,
                               std::function<void()> onFailed) {
    if (!cloud_) return false;
    const std::int64_t now = cloud_->wallSeconds ? cloud_->wallSeconds() : 0;
    if (!force && lastUpload_ > 0 && now - lastUpload_ < kUploadInterval) {
        cloud_->log.debug("upload next time in " + std::to_string(now - lastUpload_));
        return false;
    }
    if (productId.empty() || playerId.empty()) return false;

    net::Request req;
    req.method = net::Method::Post;
    req.url = cloud_->serverUrl + "/cloud/sync.php?pswd=" + net::percentEncode(cloud_->password) + "&" +
              playerQuery(productId, playerId);
    req.bodyFile = net::FileRef{std::string(kSettingsCopy), files::Dir::Temporary};
    req.contentType = "application/json";
    req.headers = {{"filename", std::string(kSettingsCopy)}};
    req.timeoutMs = 60000;
    req.progress = net::Progress::Upload;
    req.maxResponseBytes = 64 << 10; // the answer is a short text that goes to the console
    lastUpload_ = now;
    cloud_->http.request(
        std::move(req), [onDone = std::move(onDone), onFailed = std::move(onFailed)](const net::Event& e) {
            switch (e.phase) {
            case net::Event::Phase::Began:
                console::print("Upload started");
                return;
            case net::Event::Phase::Progress:
                console::print("Uploading... bytes transferred\t" + std::to_string(e.bytesTransferred));
                return;
            case net::Event::Phase::Ended:
                break;
            }
            if (e.isError) {
                console::print("Network Error.");
                if (onFailed) onFailed();
                return;
            }
            console::print("Upload ended...");
            console::print("Status:\t" + std::to_string(e.status));
            console::print("Response:\t" + e.response);
            if (onDone) onDone(e.response);
        });
    return true;
}

} // namespace bm
