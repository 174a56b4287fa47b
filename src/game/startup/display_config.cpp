#include "src/game/startup/display_config.h"

#include "src/common/frame/value.h"

namespace bm::game {
namespace {

struct Fixed {
    bool width; // true: fixed width, false: fixed height
    double value;
};

// The height/width ratio rounded half up to two decimals, as a whole number of hundredths.
// Integer arithmetic keeps 1.5, 1.78, … exact where a double would not.
long long ratioHundredths(long long w, long long h) {
    return (200 * h + w) / (2 * w);
}

Fixed chooseFixed(long long r100) {
    if (r100 > 100) {
        switch (r100) {
        case 133:
            return {true, 416};
        default:
            return {true, 320}; // 1.5, 1.78, 1.67 and every other tall ratio
        }
    }
    switch (r100) {
    case 67:
        return {false, 480};
    case 75:
        return {false, 556};
    default:
        return {false, 568}; // 0.56, 0.6 and every other wide ratio
    }
}

struct Notched {
    int w, h;
};
constexpr Notched kNotched[] = {{1242, 2688}, {1125, 2436}, {828, 1792}, {1125, 2436}};

} // namespace

ContentArea computeContentArea(int pixelWidth, int pixelHeight) {
    ContentArea a;
    if (pixelWidth <= 0 || pixelHeight <= 0) pixelWidth = 640, pixelHeight = 1136;
    const double W = pixelWidth, H = pixelHeight;
    Fixed f = chooseFixed(ratioHundredths(pixelWidth, pixelHeight));
    if (f.width) {
        a.screenScale = f.value / W;
        a.width = f.value;
        a.height = H * a.screenScale;
    } else {
        a.screenScale = f.value / H;
        a.height = f.value;
        a.width = W * a.screenScale;
    }
    for (const auto& n : kNotched) {
        if (n.w == pixelWidth && n.h == pixelHeight) {
            a.width = 320;
            a.height = 640;
            a.notchOverride = true;
        }
    }
    return a;
}

std::string sizingLine(const ContentArea& a) {
    return "fixedWidth, fixedHeight, screenScale\t" + numberToText(a.width) + "\t" + numberToText(a.height) +
           "\t" + numberToText(a.screenScale);
}

} // namespace bm::game
