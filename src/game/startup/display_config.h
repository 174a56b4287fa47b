#pragma once
// Content-area sizing: the logical coordinate space every screen is laid out in.
#include <string>

namespace bm::game {

/// The application's metadata, handed to the platform with the display configuration.
struct AppMetadata {
    const char* name;
    const char* version;
    const char* packageId;
    const char* mode;
    const char* build;
};
// The version is the project's (CMake), so the package, --version and the game agree.
inline constexpr AppMetadata kAppMetadata{"Brindlemoor", BM_VERSION, "com.vorlisk.brindlemoor", "release",
                                          "unknown"};

/// Frames per second the platform drives the program at.
inline constexpr int kFrameRate = 60;

struct ContentArea {
    double width = 0;
    double height = 0;
    double screenScale = 0; ///< device pixels to content units, before the notched-device override
    bool notchOverride = false;
};

/// Chooses the content size from the device's pixel size (not rotated). Results are not rounded.
ContentArea computeContentArea(int pixelWidth, int pixelHeight);

/// The console line printed once the content area is fixed.
std::string sizingLine(const ContentArea& area);

} // namespace bm::game
