#pragma once
/*
 * The C interface of the native plug-in (libbrindlemoor_plugin.so). The game opens the library
 * at run time and looks every function below up by name; nothing here depends on the game.
 *
 * Threading: the plug-in has no threads of its own. Everything it has to tell the game is queued
 * and handed to the event handler from bmp_poll, which the game calls once per frame on its
 * event thread.
 *
 * Messages: text of "|"-separated entries, each "key:value" or a bare value, for example
 * "phase:chartboost|action:init|result:true". Advert events carry the network in "phase":
 * "chartboost", "vungle", or "ttad" for Pangle's adverts ("pangle" for Pangle's init result).
 *
 * Strings passed in are copied before the call returns. Strings returned stay valid until the
 * next call of the same function; NULL means "no answer".
 */
#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define BMP_API __declspec(dllexport)
#else
#define BMP_API __attribute__((visibility("default")))
#endif

/** Receives one message; `user` is the pointer given to bmp_init. */
typedef void (*bmp_handler)(void* user, const char* message);

/**
 * Asks the game to show a full-screen advert card. `network` is "chartboost", "vungle" or
 * "pangle"; `kind` is "rewarded" or "interstitial"; `seconds` is how long the card counts down.
 * The game answers with bmp_advertClosed once the card is gone.
 */
typedef void (*bmp_presenter)(void* user, const char* network, const char* kind, int seconds);

/* ---- operations the game relies on ---- */

/** Starts the plug-in; every later event arrives as a call of handler(user, message). */
BMP_API void bmp_init(bmp_handler handler, void* user);
/** Initialises the leaderboard service. */
BMP_API void bmp_initGC(void);
BMP_API void bmp_initChartboost(const char* appId, const char* appSignature);
/** The placement ids may be NULL when the game has only the app id. */
BMP_API void bmp_initVungle(const char* appId, const char* interstitialPlacement,
                            const char* rewardedPlacement);
BMP_API void bmp_initPangle(const char* appId, const char* appName);
BMP_API void bmp_showChartboostInterstitial(void);
BMP_API void bmp_showChartboostRewarded(void);
/** Shows the interstitial or the rewarded placement. */
BMP_API void bmp_showVungleAd(const char* placementId);
BMP_API void bmp_showPangleInterstitial(const char* slotId);
BMP_API void bmp_showPangleRewarded(const char* slotId);
/** progress: a fraction, 0 to 1. */
BMP_API void bmp_reportGCAchievement(const char* achievementId, double progress);
BMP_API void bmp_setGCScore(const char* boardId, double score);
BMP_API void bmp_showGCLeaderboard(const char* boardId);
/** 1 when the leaderboard service is ready, else 0. */
BMP_API int bmp_isGameCenterAvailable(void);
BMP_API const char* bmp_getGCPlayerName(void);
BMP_API const char* bmp_getGCPlayerID(void);
/** The player's id on Android. */
BMP_API const char* bmp_getId(void);
BMP_API void bmp_recordStart(void);
BMP_API void bmp_recordStop(void);

/* ---- the plug-in's own housekeeping ---- */

/** Where the plug-in keeps its files (the game's documents directory). Call before bmp_init. */
BMP_API void bmp_setDataDir(const char* path);
/** Registers who draws advert cards; without one, showing an advert fails with "no_presenter". */
BMP_API void bmp_setPresenter(bmp_presenter presenter, void* user);
/** The card is gone: watched to the end (1) or closed early (0). */
BMP_API void bmp_advertClosed(int watchedToEnd);
/** Advances the plug-in's clock to nowMs (the game's frame time) and delivers what is due. */
BMP_API void bmp_poll(double nowMs);

#ifdef __cplusplus
}
#endif
