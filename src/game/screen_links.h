#pragma once
// What the screens need of the remote configuration and the cloud backup, in one place: whether a
// remote configuration has been applied in this launch, asking for it again, and the game reset.
namespace bm::game {

class App;

class ScreenLinks {
  public:
    explicit ScreenLinks(App& app);
    ScreenLinks(const ScreenLinks&) = delete;
    ScreenLinks& operator=(const ScreenLinks&) = delete;

    /// True once a remote configuration has been applied in this launch.
    bool remoteConfigApplied() const;
    /// Sends the remote configuration request again (nothing while one is under way).
    void retryRemoteConfig();
    /// Empties the settings store (and backs the emptied store up where the build does that).
    void restart();

  private:
    App& app_;
};

} // namespace bm::game
