/*
 * Shows the idioms from the learning history as a searchable, sortable list with a detail card.
 * Opening the scene joins the history with the dictionary into entries. From then on a change of
 * search, order or key panel goes through rebuild, which derives view from entries, replaces the
 * list and fills it in batches. The rows and view point into entries, so that vector must not be
 * changed while they are in use. Typed text and letter keys both end up in query. The free
 * functions at the top do the dictionary lookups and the reading aloud, and work without the
 * scene.
 */
#include "src/game/screens/scn_idiombook.h"

#include <algorithm>
#include <cmath>

#include "platform/app/platform.h"
#include "platform/widgets/text_field.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/tui/tui_element.h"
#include "src/common/tui/tui_widgets.h"
#include "src/common/widgets/ui_customlist.h"
#include "src/common/widgets/ui_label.h"
#include "src/game/data/mgr_game.h"
#include "src/game/dict/dict_db.h"
#include "src/game/dict/mgr_game_questions.h"
#include "src/game/startup/app.h"

namespace bm::game {

namespace {

constexpr const char* kVoiceKey = "learn.voice";
constexpr int kMaxSayings = 2;

// Counts characters, not bytes, and the ellipsis takes one of the places. With chars at 5, a text
// of 8 characters becomes its first 4 plus "…", while a text of exactly 5 comes back whole.
std::string shortened(const std::string& text, std::size_t chars) {
    auto tab = TinyUtils::utf8_str2Tab(text);
    if (tab.size() <= chars) return text;
    std::string out;
    for (std::size_t i = 0; i + 1 < chars; ++i)
        out += tab[i];
    return out + "…";
}

// The two-part sayings whose answer is the idiom, riddle first.
std::vector<std::string> sayingsOf(mgr_game::Dictionary& dict, const std::string& word) {
    std::vector<std::string> out;
    auto& st = dict.db().cached("SELECT riddle FROM xiehouyu WHERE answer = ? ORDER BY rowid LIMIT ?");
    if (!st) return out;
    st.with(word, kMaxSayings);
    // The statement comes from a cache and will be used again, so the guard is set up before the
    // first step and covers every way out.
    dict::ResetOnExit done(st);
    while (st.step() == dict::kRow)
        out.push_back(st.text(0) + "——" + word);
    return out;
}

// A missing root or label is passed over, so callers need no checks of their own. Empty text is
// written as a single space, which also wipes what the label showed before.
void setLabel(TuiElement* root, const char* id, const std::string& text) {
    if (auto* l = root ? root->tui_all<UiLabel>(id) : nullptr) l->setText(text.empty() ? " " : text);
}

void setShown(TuiElement* root, const char* id, bool on) {
    if (auto* o = root ? root->tui_all(id) : nullptr) o->isVisible = on;
}

// Learning in red, known in brown, mastered in green.
void paintMark(TuiElement* root, Mastery mark) {
    auto* l = root ? root->tui_all<UiLabel>("lblMark") : nullptr;
    if (!l) return;
    if (mark == Mastery::Learning)
        l->setColor(0.59, 0.12, 0.09);
    else if (mark == Mastery::Known)
        l->setColor(0.43, 0.31, 0.22);
    else
        l->setColor(0.1, 0.5, 0.15);
}

// The reading is empty when there is no dictionary, when the statement cannot be prepared and when
// the word has no row. Callers treat these alike.
std::string readingOfWord(App& app, const std::string& word) {
    auto& dict = app.game().db;
    if (!dict) return "";
    auto& st = dict->db().cached("SELECT pinyin FROM idiom WHERE word = ? LIMIT 1");
    if (!st) return "";
    st.with(word);
    dict::ResetOnExit done(st);
    return st.step() == dict::kRow ? st.text(0) : "";
}

} // namespace

std::vector<BookEntry> loadBookEntries(App& app) {
    std::vector<BookEntry> out;
    auto& dict = app.game().db;
    for (auto& h : LearnStore(app.settings()).idiomsMet()) {
        BookEntry e;
        // The mark has to be worked out before the next line, which moves the history record away.
        e.mark = LearnStore::mastery(h);
        e.stat = std::move(h);
        // Without a dictionary, or without a row for the word, the entry is still added and its
        // reading and meaning stay empty.
        if (dict) {
            auto& st = dict->db().cached(
                "SELECT pinyin, explanation, abbreviation FROM idiom WHERE word = ? LIMIT 1");
            if (st) {
                st.with(e.stat.word);
                dict::ResetOnExit done(st);
                if (st.step() == dict::kRow) {
                    e.reading = st.text(0);
                    e.meaning = st.text(1);
                    e.initials = st.text(2);
                }
            }
        }
        // The initials stand for the characters one by one; derive them when the column does not.
        if (TinyUtils::utf8_str2Tab(e.initials).size() != TinyUtils::utf8_str2Tab(e.stat.word).size())
            e.initials = readingInitials(e.reading);
        out.push_back(std::move(e));
    }
    return out;
}

// There must be one syllable for each character: a reading that yields 3 syllables for a word of 4
// characters is refused before the recordings are looked up. Nothing is played here, so openCard
// can use the answer to show or hide the button.
bool canReadAloud(App& app, const std::string& word) {
    if (!app.settings().getBool(kVoiceKey)) return false;
    auto syllables = voiceSyllables(readingOfWord(app, word));
    return syllables.size() == TinyUtils::utf8_str2Tab(word).size() && app.audio().hasVoice(syllables);
}

// Repeats the setting and syllable checks, so it can be called without asking canReadAloud first.
// Whether recordings exist is left to playVoice, whose result is passed on.
bool readIdiomAloud(App& app, const std::string& word) {
    if (!app.settings().getBool(kVoiceKey)) return false;
    auto syllables = voiceSyllables(readingOfWord(app, word));
    if (syllables.size() != TinyUtils::utf8_str2Tab(word).size()) return false;
    return app.audio().playVoice(syllables);
}

ScnIdiombook::ScnIdiombook(App& app) : app_(app) {}

ScnIdiombook::~ScnIdiombook() = default;

TuiElement* ScnIdiombook::tui() const {
    return tui::element(root_.get());
}
// The handle is untyped, hence the cast. The result is null before the first rebuild and after
// destroy, and callers have to test for it.
UiCustomList* ScnIdiombook::list() const {
    return dynamic_cast<UiCustomList*>(list_.get());
}

void ScnIdiombook::create(app::SceneEvent& e) {
    auto tree = app_.tui().loadtui("scn_idiombook.tui", [this](const TuiEvent& ev) { return onTouch(ev); });
    if (!tree) {
        app_.log().debug("scn_idiombook: scn_idiombook.tui cannot be built");
        return;
    }
    TuiElement* root = tui::insert(*e.view, std::move(tree));
    root_ = root->obj().handle();
    const double cw = app_.content().width, ch = app_.content().height;

    if (auto* bg = dynamic_cast<gfx::Group*>(root->tui_all("layerBG"))) {
        const int cols = 3 + static_cast<int>(std::floor(cw / kTileSize));
        const int rows = 3 + static_cast<int>(std::floor(ch / kTileSize));
        for (int i = 1; i <= cols; ++i)
            for (int j = 1; j <= rows; ++j)
                if (auto tile = app_.res().newImage("images/bg_loop.png")) {
                    tile->x = (i - 2) * kTileSize;
                    tile->y = (j - 2) * kTileSize;
                    bg->insert(std::move(tile));
                }
    }

    // The column is 320 wide: centred on wider screens.
    if (auto* col = root->tui_all("layerColumn")) col->x += std::max(0.0, (cw - kColumnWidth) / 2);

    if (auto* in = dynamic_cast<TuiInputText*>(root->tui_all("txtSearch")))
        if (auto* f = in->field()) {
            // Focus on the field brings up the letter keys, submitting hides them, and edits in
            // between go to the search. The listener holds this scene's pointer.
            f->setListener([this](const widgets::InputEvent& ev) {
                if (ev.phase == widgets::InputPhase::Began) showKeys(true);
                if (ev.phase == widgets::InputPhase::Editing) onFieldText(ev.text);
                if (ev.phase == widgets::InputPhase::Submitted) showKeys(false);
            });
        }

    // The entries must be loaded before rebuild, which takes pointers into them. The two calls in
    // between put the key panel and the card into their closed state; no list exists yet, so
    // showKeys does not trigger a rebuild of its own.
    entries = loadBookEntries(app_);
    showKeys(false);
    openCard(-1);
    rebuild();
}

void ScnIdiombook::rebuild() {
    TuiElement* root = tui();
    if (!root) return;
    // The old list goes first, so the layer never holds two of them.
    if (auto* l = list()) {
        l->uninit();
        l->removeSelf();
    }
    list_ = {};
    // Computed anew from the entries, the search and the order, and needed by the header refresh
    // that follows as well as by the rows.
    view = bookView(entries, query, sort);
    refreshHeader();

    auto* layer = dynamic_cast<gfx::Group*>(root->tui_all("layerList"));
    if (!layer) return;
    // From under the search row to the bottom edge, less the keys while they show. The list's
    // area is centred on its origin, and the layer sits on the centre line.
    const double ch = app_.content().height;
    // On a screen 480 high without keys, bottom is 476 and the height 400. With the keys showing,
    // bottom is 340 and the height 264. On very short screens the height stays at one row at
    // least.
    const double bottom = ch - (keysShown_ ? kKeysHeight : 0) - 4;
    const double height = std::max(kItemHeight, bottom - kListTop);
    CustomListOptions o;
    o.rect = {0, 0, kListWidth, height};
    o.hideBackground = o.hideScrollBar = true;
    o.isBounceEnabled = true;
    o.arrowfile = "images/down_arrow.png";
    o.onItemCreate = [this](UiCustomList& l, int, ListItem& item) -> std::unique_ptr<gfx::DisplayObject> {
        // The item holds a pointer to an entry, so the cast yields a pointer to that pointer, and
        // the row is built from the double dereference.
        const auto* entry = std::any_cast<const BookEntry*>(&item.data);
        return entry ? makeItem(l, **entry, item.sid) : nullptr;
    };
    o.onItemAdded = [](UiCustomList&, gfx::DisplayObject& obj, int, ListItem&) {
        obj.x -= obj.width() / 2;
        obj.y += obj.height() / 2;
    };
    // The list counts rows from 1 and openCard from 0, so row 1 opens index 0. This relies on
    // fillRows adding rows in the order of view.
    o.onItemEvent = [this](UiCustomList&, int k, const TuiEvent&) { openCard(k - 1); };
    auto l = UiCustomList::create(CustomListDeps{app_.platform(), app_.te(), app_.res()}, std::move(o));
    if (!l) return;
    l->x = 0;
    // Turns a distance from the top edge into one from the centre line. With a screen of 480 and a
    // height of 400 this is 76 + 200 - 240 = 36, so the list runs from 76 to 476 on the screen.
    l->y = kListTop + height / 2 - ch / 2;
    auto* made = layer->insert(std::move(l));
    list_ = made->handle();
    // A screenful at once, the rest a batch per frame: building every row at once stalls typing.
    filled_ = 0;
    fillRows();
    // With 40 matches the direct call builds 12 rows and three timer calls bring the count to 24,
    // 36 and 40. The timer repeats until the callback cancels it. With 12 matches or fewer no
    // timer is started.
    if (filled_ < std::min(view.size(), kMaxRows))
        app_.platform().timer().performWithDelay(
            1,
            [this](const app::TimerEvent& ev) {
                fillRows();
                if (filled_ >= std::min(view.size(), kMaxRows)) app_.platform().timer().cancel(ev.id);
            },
            0, list_);
}

// Each call continues at filled_ and stops at whichever comes first: the end of view, the row
// limit or a full batch. Once nothing is left, a further call does nothing.
void ScnIdiombook::fillRows() {
    auto* lst = list();
    if (!lst) return;
    const std::size_t end = std::min({view.size(), kMaxRows, filled_ + kRowsPerBatch});
    for (; filled_ < end; ++filled_)
        lst->add(view[filled_]);
}

void ScnIdiombook::refreshHeader() {
    TuiElement* root = tui();
    if (!root) return;
    if (auto* l = root->tui_all<UiLabel>("lblCount"))
        l->setTextParams({Value(static_cast<double>(view.size()))});
    setShown(root, "lblEmpty", view.empty());
    // An empty book and a search without matches get different texts, told apart by entries and
    // not by view.
    if (auto* l = root->tui_all<UiLabel>("lblEmpty"))
        l->setText(entries.empty() ? "还没有遇到过成语" : "没有找到这个成语");
    setShown(root, "lblHint", query.empty());
    // The chosen order shows its green button, the other its grey one.
    setShown(root, "btnSortRecent", sort != BookSort::Recent);
    setShown(root, "btnSortRecentOn", sort == BookSort::Recent);
    setShown(root, "btnSortMistakes", sort != BookSort::Mistakes);
    setShown(root, "btnSortMistakesOn", sort == BookSort::Mistakes);
}

std::unique_ptr<gfx::DisplayObject> ScnIdiombook::makeItem(UiCustomList& list, const BookEntry& entry,
                                                           int sid) {
    // A row can outlive its list in a pending touch, so the handler holds a handle. It turns the
    // row's sid into its current position when touched.
    gfx::Handle<> listHandle = list.handle();
    auto tree = app_.tui().loadtui(
        "ui_idiombook_item.tui",
        [listHandle, sid](const TuiEvent& ev) {
            auto* l = dynamic_cast<UiCustomList*>(listHandle.get());
            return l ? l->onTUIEvent(l->indexOf(sid), ev) : false;
        },
        kListWidth, kItemHeight, true);
    if (!tree) {
        app_.log().debug("scn_idiombook: ui_idiombook_item.tui cannot be built");
        return nullptr;
    }
    TuiElement* t = tree.get();
    setLabel(t, "lblWord", entry.stat.word);
    setLabel(t, "lblReading", entry.reading);
    setLabel(t, "lblMark", masteryText(entry.mark));
    paintMark(t, entry.mark);
    setLabel(t, "lblMeaning", shortened(entry.meaning, kRowMeaningChars));
    setLabel(t, "lblStats",
             "对" + std::to_string(entry.stat.right) + " 错" + std::to_string(entry.stat.wrong));
    return tui::toDisplay(std::move(tree));
}

void ScnIdiombook::setQuery(const std::string& q) {
    // The query is stored before the field is written. Should the field report that text back as
    // an edit, onFieldText finds it equal to query and returns, so the list is not built twice.
    query = q;
    if (auto* in = dynamic_cast<TuiInputText*>(tui() ? tui()->tui_all("txtSearch") : nullptr))
        if (auto* f = in->field(); f && f->text() != q) f->setText(q);
    rebuild();
}

// Ignores a report that changes nothing. Unlike setQuery it leaves the field alone, because the
// text came from there.
void ScnIdiombook::onFieldText(const std::string& text) {
    if (text == query) return;
    query = text;
    rebuild();
}

void ScnIdiombook::setSort(BookSort s) {
    sort = s;
    rebuild();
}

void ScnIdiombook::showKeys(bool on) {
    // The list's height depends on the keys, so a real change rebuilds it, and keysShown_ has to
    // be updated before that. Repeated calls with the same value only set the visibility again.
    const bool changed = on != keysShown_;
    keysShown_ = on;
    setShown(tui(), "layerKeys", on);
    setShown(tui(), "bgKeys", on);
    if (changed && list()) rebuild();
}

// An index outside view closes the card just as -1 does: with 3 rows showing, 0 to 2 open a card.
// The sign is tested before the cast, since -1 as an unsigned number would be huge.
void ScnIdiombook::openCard(int index) {
    TuiElement* root = tui();
    if (!root) return;
    const BookEntry* e = index >= 0 && std::size_t(index) < view.size() ? view[std::size_t(index)] : nullptr;
    setShown(root, "layerCard", e != nullptr);
    // The list is locked while the card lies over it and released on closing.
    if (auto* l = list()) l->setLocked(e != nullptr);
    if (!e) {
        cardWord.clear();
        app_.audio().stopVoice();
        return;
    }
    // Kept as a copy of the word, so the voice button does not depend on view staying as it was
    // when the card opened.
    cardWord = e->stat.word;
    // Labels are looked up from the card and not from the root, because rows use the same ids,
    // such as lblWord. If the card is missing, the helpers below get null and do nothing.
    auto* card = dynamic_cast<TuiElement*>(root->tui_all("layerCard"));
    setLabel(card, "lblWord", e->stat.word);
    setLabel(card, "lblReading", e->reading);
    setLabel(card, "lblMark", masteryText(e->mark));
    paintMark(card, e->mark);
    setLabel(card, "lblMeaning", e->meaning);
    auto& dict = app_.game().db;
    // The gloss stays blank when the language is Chinese or there is no dictionary.
    setLabel(card, "lblGloss", dict && app_.lang().getLang() != "zh" ? dict->englishGloss(e->stat.word) : "");
    // The heading goes before the first saying and a line break before a later one. Without
    // sayings the string stays empty and the label is blanked, which clears the previous idiom's
    // text.
    std::string sayings;
    if (dict)
        for (const auto& s : sayingsOf(*dict, e->stat.word))
            sayings += (sayings.empty() ? "歇后语：" : "\n") + s;
    setLabel(card, "lblSayings", sayings);
    setLabel(card, "lblStats",
             "答对 " + std::to_string(e->stat.right) + " 次 · 答错 " + std::to_string(e->stat.wrong) + " 次");
    setShown(card, "btnVoice", canReadAloud(app_, e->stat.word));
}

bool ScnIdiombook::onTouch(const TuiEvent& e) {
    if (e.kind == TuiEvent::Kind::Tap || e.kind == TuiEvent::Kind::Touch) {
        // A tap on the dimmed screen around the card closes it.
        if (e.id == "bgDim" && e.phase == TuiPhase::Ended) openCard(-1);
        // Taps and touches elsewhere are reported as handled and have no other effect.
        return true;
    }
    if (e.kind != TuiEvent::Kind::Button || e.phase != TuiPhase::Ended) return true;
    app_.game().audio("button");
    const std::string& id = e.id;
    if (id == "btnQuit") {
        app_.platform().composer().gotoScene("scn_mainmenu", app::Effect::Zoom, 400);
    } else if (id == "btnSortRecent" || id == "btnSortRecentOn") {
        setSort(BookSort::Recent);
    } else if (id == "btnSortMistakes" || id == "btnSortMistakesOn") {
        setSort(BookSort::Mistakes);
    } else if (id == "btnCardClose") {
        openCard(-1);
    } else if (id == "btnVoice") {
        readIdiomAloud(app_, cardWord);
    } else if (id == "btnKeyBack") {
        // Splits by character so that one press removes a whole one; a Chinese character takes
        // three bytes in UTF-8, and cutting one byte would leave broken text.
        auto chars = TinyUtils::utf8_str2Tab(query);
        if (!chars.empty()) chars.pop_back();
        std::string q;
        for (auto& c : chars)
            q += c;
        setQuery(q);
    } else if (id == "btnKeyClear") {
        setQuery("");
    } else if (id == "btnKeyDone") {
        showKeys(false);
    } else if (id.starts_with("key_") && id.size() == 5) {
        // For the id "key_a", 5 characters long, this appends "a". The length test above admits
        // ids with a single one-byte character after the prefix.
        setQuery(query + id.substr(4));
    }
    return true;
}

void ScnIdiombook::destroy(app::SceneEvent&) {
    // The voice is stopped first, so a recording does not play on into the next scene.
    app_.audio().stopVoice();
    // The list is shut down before the root is removed, because it hangs inside the root's tree.
    // Clearing the handles afterwards makes tui() and list() return null, which turns later calls
    // to methods such as rebuild or openCard into no-ops.
    if (auto* l = list()) {
        l->uninit();
        l->removeSelf();
    }
    if (auto* root = tui()) root->tui_removeSelf();
    root_ = list_ = {};
}

} // namespace bm::game
