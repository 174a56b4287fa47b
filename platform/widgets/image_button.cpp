#include "platform/widgets/image_button.h"

namespace bm::widgets {

const char* toString(ButtonPhase p) {
    switch (p) {
    case ButtonPhase::Began: return "began";
    case ButtonPhase::Moved: return "moved";
    case ButtonPhase::Ended: return "ended";
    case ButtonPhase::Cancelled: return "cancelled";
    }
    return "";
}

} // namespace bm::widgets
