#pragma once
// The platform's own modal UI on the system layer: alert dialogs and the activity indicator
// (spinner). Both take every touch while shown; the platform keeps the layer in front.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/listeners.h"
#include "platform/display/display_object.h"

namespace bm::gfx {
class Font;
}

namespace bm::app {

enum class AlertAction { Clicked, Cancelled };

struct AlertResult {
    AlertAction action = AlertAction::Clicked;
    int index = -1; ///< the pressed button, from 0; -1 when cancelled
};

using AlertId = ListenerId;
using AlertListener = std::function<void(const AlertResult&)>;

struct AlertInfo {
    AlertId id = 0;
    std::string title, message;
    std::vector<std::string> buttons;
};

/// Alerts and the spinner of one platform, drawn into its system layer.
class SystemUi {
  public:
    struct Deps {
        gfx::Group& layer;
        double contentWidth = 0, contentHeight = 0;
        std::function<std::shared_ptr<gfx::Font>()> font; ///< the UI font, or null
        std::function<void(gfx::DisplayObject*)> setTouchFocus;
    };
    explicit SystemUi(Deps deps);
    ~SystemUi();
    SystemUi(const SystemUi&) = delete;
    SystemUi& operator=(const SystemUi&) = delete;

    AlertId showAlert(const std::string& title, const std::string& message, std::vector<std::string> buttons,
                      AlertListener listener);
    bool cancelAlert(AlertId id);
    std::vector<AlertInfo> alerts() const;
    bool pressAlertButton(int index);

    /// `now`: the frame clock in ms; the spinner turns a spoke every 100 ms from then.
    void setActivityIndicator(bool on, double now);
    bool activityIndicator() const { return indicatorOn_; }
    /// Turns the spinner for the frame at `now`.
    void update(double now);
    /// An alert or the spinner is up.
    bool blocking() const { return !alerts_.empty() || indicatorOn_; }

  private:
    struct AlertBox;
    void layoutAlert(AlertBox& a);
    void closeAlert(AlertId id, AlertResult result);

    Deps d_;
    std::vector<std::unique_ptr<AlertBox>> alerts_;
    AlertId lastAlertId_ = 0;
    gfx::Handle<gfx::Group> indicator_;
    bool indicatorOn_ = false;
    double indicatorStart_ = 0;
};

} // namespace bm::app
