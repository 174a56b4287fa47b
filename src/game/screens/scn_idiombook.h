#pragma once
// The idiom book `scn_idiombook` (成语本): every idiom the player has met, with its reading,
// meaning, times right and wrong and a mastery mark, in a scrolling list ordered by recency or by
// mistakes. A search field narrows it by characters (the system's text input) or pinyin initials
// (the on-screen letter keys). Tapping an idiom opens its card: the meaning, the English gloss,
// its two-part sayings when the dictionary has any, and, with `learn.voice` on, a button that
// reads it aloud. The back button leads to the main menu.
//
// Ownership: the scene owns its layout tree and the list inside it; destroy releases both. The
// entries are read from the history and the dictionary when the scene is created.
#include <memory>
#include <string>
#include <vector>

#include "platform/app/scene.h"
#include "src/game/screens/idiom_book.h"

namespace bm {
class TuiElement;
class UiCustomList;
struct TuiEvent;
} // namespace bm

namespace bm::game {

class App;

/// The idioms met, most recent first, with what the dictionary says of each (an idiom the
/// dictionary no longer has keeps its history and shows without reading or meaning).
std::vector<BookEntry> loadBookEntries(App& app);

/// Reads an idiom aloud when `learn.voice` is on and every syllable has a recording; false when
/// nothing plays.
bool readIdiomAloud(App& app, const std::string& word);
/// Whether the read-aloud button is offered for the idiom: `learn.voice` on and recordings for
/// all of its syllables.
bool canReadAloud(App& app, const std::string& word);

class ScnIdiombook : public app::Scene {
  public:
    static constexpr const char* kName = "scn_idiombook";
    static constexpr double kListWidth = 310;
    /// The column the book is laid out in, centred on wider screens.
    static constexpr double kColumnWidth = 320;
    static constexpr double kItemHeight = 62;
    /// More rows than this are not built; the count line still says how many match.
    static constexpr std::size_t kMaxRows = 200;
    /// Rows built at once and then per frame.
    static constexpr std::size_t kRowsPerBatch = 12;
    /// Characters of the meaning a row shows before "…".
    static constexpr std::size_t kRowMeaningChars = 17;
    static constexpr double kTileSize = 200;
    /// The list starts this far below the top edge (under the search row).
    static constexpr double kListTop = 76;
    /// The letter keys' height at the bottom edge.
    static constexpr double kKeysHeight = 136;

    explicit ScnIdiombook(App& app);
    ~ScnIdiombook() override;

    void create(app::SceneEvent& e) override;
    void destroy(app::SceneEvent& e) override;

    /// The layout's touch handler.
    bool onTouch(const TuiEvent& e);

    /// Shows the search and the order chosen, rebuilding the list.
    void setQuery(const std::string& query);
    void setSort(BookSort sort);
    /// Opens the card of an entry of the current view (0-based); closes it with -1.
    void openCard(int index);
    /// The on-screen letter keys.
    void showKeys(bool on);

    TuiElement* tui() const;
    UiCustomList* list() const;
    /// Every idiom met, and those the search and order show now (pointers into `entries`); the
    /// list holds the first kMaxRows of `view`, built kRowsPerBatch a frame.
    std::vector<BookEntry> entries;
    std::vector<const BookEntry*> view;
    std::string query;
    BookSort sort = BookSort::Recent;
    /// The word on the open card, "" when none is open.
    std::string cardWord;

  private:
    void rebuild();
    void fillRows();
    void refreshHeader();
    std::unique_ptr<gfx::DisplayObject> makeItem(UiCustomList& list, const BookEntry& entry, int sid);
    void onFieldText(const std::string& text);

    App& app_;
    gfx::Handle<> root_, list_;
    bool keysShown_ = false;
    std::size_t filled_ = 0; ///< rows of `view` in the list so far
};

} // namespace bm::game
