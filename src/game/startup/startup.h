#pragma once
// Start-up: the display configuration, the services in binding order, the first scene, the run.
#include <string>

namespace bm::game {
struct CliArgs;

/// Runs the game until the frame/time limit or until the application exits; returns the exit code.
int runGame(const CliArgs& args, const std::string& executable);

} // namespace bm::game
