#include "platform/display/text.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/core/console.h"
#include "platform/core/threads.h"
#include "platform/core/utf8.h"
#include "platform/display/renderer.h"
#include "platform/display/texture_impl.h"

namespace bm::gfx {

// SDL_ttf keeps every glyph it draws with its font, up to 256 a font; at ten times the size one
// glyph is tens of KB, and the large fonts of every label size together grow for as long as new
// characters come. So the glyphs drawn since each font's last flush are counted by bytes across
// the fonts of one cache, and past the budget the least recently used fonts are flushed (they draw
// the same pixels again, only rasterising each glyph anew).
class GlyphBudget {
  public:
    static constexpr std::size_t kBytes = 8u << 20;
    static constexpr std::size_t kSlots = 256; // SDL_ttf's cache per font

    void used(TTF_Font* f, int size, const std::string& text) {
        Entry& e = fonts_[f];
        e.size = size;
        e.lastUse = ++clock_;
        const std::size_t glyph = std::size_t(size) * std::size_t(size) * 4;
        utf8::forEach(text, [&](char32_t cp, std::string_view) {
            if (e.glyphs.size() < kSlots && e.glyphs.insert(cp).second) total_ += glyph;
        });
        while (total_ > kBytes) {
            auto lru = fonts_.end();
            for (auto it = fonts_.begin(); it != fonts_.end(); ++it)
                if (it->first != f && !it->second.glyphs.empty() &&
                    (lru == fonts_.end() || it->second.lastUse < lru->second.lastUse))
                    lru = it;
            if (lru == fonts_.end()) break;
            flush(lru->first, lru->second);
        }
    }
    void forget(TTF_Font* f) {
        auto it = fonts_.find(f);
        if (it == fonts_.end()) return;
        total_ -= bytesOf(it->second);
        fonts_.erase(it);
    }
    std::size_t total() const { return total_; }

  private:
    struct Entry {
        int size = 0;
        std::uint64_t lastUse = 0;
        std::set<char32_t> glyphs;
    };
    static std::size_t bytesOf(const Entry& e) {
        return e.glyphs.size() * std::size_t(e.size) * std::size_t(e.size) * 4;
    }
    void flush(TTF_Font* f, Entry& e) {
        TTF_SetFontSize(f, e.size); // setting the size empties the font's glyph cache
        total_ -= bytesOf(e);
        e.glyphs.clear();
    }
    std::unordered_map<TTF_Font*, Entry> fonts_;
    std::size_t total_ = 0;
    std::uint64_t clock_ = 0;
};

namespace {

std::size_t g_preparedTaken = 0; // drawing runs on the main thread only

// Prefixes of a text being revealed that cannot be cut from its whole rendering, made ahead (by
// this module, not counted as taken from Text::prepare).
constexpr int kRevealSet = -2;

// How a text without spaces lies in lines, and how each prefix shows cut from its whole rendering:
// made with the face of whichever thread renders it (the same metrics), so that a text revealed
// character by character measures nothing on the frame.
struct RevealLayout {
    bool ok = false; ///< false: the text is not laid out here (it has spaces or failed to measure)
    std::vector<std::size_t> lineEnds;
    std::vector<int> lineWidths;
    int skip = 0, lineHeight = 0, width = 0;
    struct Prefix {
        bool cuts = false;  ///< the prefix cuts cleanly from the whole rendering
        int lastWidth = -1; ///< width of its last, partial line (-1: ends at a line's end)
    };
    std::map<std::size_t, Prefix> prefixes; ///< by byte length; empty when not asked for
    /// Renderings of the prefixes that do not cut, by byte length (made on the text thread).
    std::map<std::size_t, std::shared_ptr<Texture>> uncut;
};
std::shared_ptr<RevealLayout> revealLayout(TTF_Font* f, const std::string& text, TextAlign align, Uint32 wrap,
                                           bool prefixes);
std::shared_ptr<Texture> textTexture(TTF_Font* f, const std::string& text, Uint32 wrap);

// FreeType's faces share one library: opening and closing them must not overlap on two threads
// (rendering with different faces may).
std::mutex g_faceMutex;

// A font file mapped read-only, shared by the faces opened from it: read from a file, FreeType
// seeks and reads for every glyph it loads, two system calls or more each.
struct FontFile {
    void* data = MAP_FAILED;
    std::size_t size = 0;
    FontFile() = default;
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;
    ~FontFile() {
        if (data != MAP_FAILED) munmap(data, size);
    }
};

// Under g_faceMutex. Null when the file cannot be mapped (it is then opened as a file).
std::shared_ptr<FontFile> mapFontFile(const std::string& file) {
    static std::map<std::string, std::weak_ptr<FontFile>> mapped;
    auto& slot = mapped[file];
    if (auto m = slot.lock()) return m;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    auto m = std::make_shared<FontFile>();
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        m->size = std::size_t(st.st_size);
        m->data = mmap(nullptr, m->size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (m->data == MAP_FAILED) return nullptr;
    slot = m;
    return m;
}

void closeFace(TTF_Font* f) {
    std::lock_guard lock(g_faceMutex);
    TTF_CloseFont(f);
}

using OwnedFace = Owned<TTF_Font, closeFace>;

// An opened face and the mapping it reads (declared first: it goes after the face).
struct Face {
    std::shared_ptr<FontFile> file;
    OwnedFace font;
};

Face openFace(const std::string& path, int size) {
    std::lock_guard lock(g_faceMutex);
    Face face;
    face.file = mapFontFile(path);
    if (face.file) {
        if (SDL_RWops* rw = SDL_RWFromConstMem(face.file->data, int(face.file->size)))
            face.font.reset(TTF_OpenFontRW(rw, 1, size));
        if (!face.font) face.file.reset();
    }
    // Not mappable or not a font: opened as before, for the same error.
    if (!face.font) face.font.reset(TTF_OpenFont(path.c_str(), size));
    return face;
}

Uint32 wrapOf(double wrapWidth) {
    return wrapWidth > 0 ? Uint32(std::max(1.0, std::floor(wrapWidth))) : 0;
}

void setAlign(TTF_Font* f, TextAlign align) {
    TTF_SetFontWrappedAlign(f, align == TextAlign::Left     ? TTF_WRAPPED_ALIGN_LEFT
                               : align == TextAlign::Center ? TTF_WRAPPED_ALIGN_CENTER
                                                            : TTF_WRAPPED_ALIGN_RIGHT);
}

// White text with coverage in alpha, filtered when drawn at another size (strokes stay whole).
std::shared_ptr<Texture> textTexture(TTF_Font* f, const std::string& text, Uint32 wrap) {
    OwnedSurface s(TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), SDL_Color{255, 255, 255, 255}, wrap));
    if (!s) return nullptr;
    auto t = textureFromSurface(std::move(s), "text");
    if (t) t->scaleMode = ScaleMode::Linear;
    return t;
}

// The rendering `src` shrunk by `k` (box filter), blocks laid over `full` columns of which `src`
// holds those from `off` on (a rendering whose clear columns were cut off reads as the whole one).
std::shared_ptr<Texture> shrinkCoverage(SDL_Surface* src, int full, int off, int k) {
    int w = (full + k - 1) / k, h = (src->h + k - 1) / k;
    std::vector<std::uint8_t> px(size_t(w) * h * 4, 255);
    std::vector<unsigned> cols(std::size_t(src->w)); // alpha summed down one band of k rows
    SDL_LockSurface(src);
    for (int y = 0; y < h; ++y) {
        std::fill(cols.begin(), cols.end(), 0u);
        const int y1 = std::min(src->h, y * k + k);
        for (int yy = y * k; yy < y1; ++yy) {
            auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(src->pixels) +
                                                               yy * src->pitch);
            for (int xx = 0; xx < src->w; ++xx)
                cols[std::size_t(xx)] += row[xx] >> 24;
        }
        const unsigned rows = unsigned(y1 - y * k);
        for (int x = 0; x < w; ++x) {
            // The rendering is white with coverage in alpha: averaging alpha is the whole filter.
            const int x0 = x * k, x1 = std::min(full, x * k + k);
            const int from = std::max(x0, off) - off, to = std::min(x1, off + src->w) - off;
            unsigned sum = 0;
            for (int xx = from; xx < to; ++xx)
                sum += cols[std::size_t(xx)];
            const unsigned n = rows * unsigned(x1 - x0);
            px[(size_t(y) * w + x) * 4 + 3] = std::uint8_t(n ? (sum + n / 2) / n : 0);
        }
    }
    SDL_UnlockSurface(src);
    auto t = Texture::fromRGBA(w, h, px.data(), "text");
    if (t) t->scaleMode = ScaleMode::Linear;
    return t;
}

// Renders the texts prepared ahead on a thread of its own, so no frame pays for them. It opens
// the fonts again for itself (a font is used by one thread only): the same file at the same size
// renders the same pixels. Its fonts keep no glyphs between texts, so it holds no cache.
class AheadRenderer {
  public:
    struct Job {
        std::string file;
        int size = 0;
        std::string text;
        TextAlign align = TextAlign::Left;
        Uint32 wrap = 0;
        /// Above 1: the text is expected drawn shrunk by this factor; only the shrunk copy is kept,
        /// unless `keepLarge`.
        int shrink = 0;
        bool keepLarge = false;
        bool reveal = false; ///< its reveal layout is made too
        std::shared_ptr<const RevealLayout> layout;
        // Written by the worker before `done`: the rendering, or its size and its shrunk copy.
        std::shared_ptr<Texture> texture, shrunk;
        int width = 0, height = 0;
        std::atomic<bool> done{false};
    };

    static AheadRenderer& get() {
        static AheadRenderer r;
        return r;
    }

    /// Queued; dropped unrendered should nothing hold it any more when its turn comes.
    void submit(const std::shared_ptr<Job>& job) {
        {
            std::lock_guard lock(m_);
            startLocked();
            queue_.push_back(job);
        }
        wake_.notify_one();
    }

    /// The job once it is done (neither texture set when the worker could not render it).
    Job& wait(Job& job) {
        if (!job.done.load(std::memory_order_acquire)) {
            std::unique_lock lock(m_);
            finished_.wait(lock, [&] { return job.done.load(std::memory_order_acquire); });
        }
        return job;
    }

    /// Let go of on this thread: freeing a large rendering's pages is not for a frame to wait on.
    void dispose(std::shared_ptr<const void> p) {
        if (!p) return;
        {
            std::lock_guard lock(m_);
            startLocked();
            trash_.push_back(std::move(p));
        }
        wake_.notify_one();
    }

    void waitIdle() {
        std::unique_lock lock(m_);
        finished_.wait(lock, [&] { return queue_.empty() && trash_.empty() && !busy_; });
    }

    ~AheadRenderer() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.valid()) thread_.wait();
    }

  private:
    AheadRenderer() = default;

    // Under m_: the thread starts with the first work given it.
    void startLocked() {
        if (!thread_.valid()) thread_ = threads::start([this] { run(); });
    }

    void run() {
        std::map<std::pair<std::string, int>, Face> fonts; // this thread's own
        std::unique_lock lock(m_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty() || !trash_.empty(); });
            if (stop_) break;
            if (!trash_.empty()) {
                std::vector<std::shared_ptr<const void>> trash;
                trash.swap(trash_);
                busy_ = true;
                lock.unlock();
                trash.clear(); // before the queue: jobs let go of here are not rendered
                lock.lock();
                busy_ = false;
                finished_.notify_all();
                continue;
            }
            std::shared_ptr<Job> job = queue_.front().lock();
            queue_.pop_front();
            if (!job) continue;
            busy_ = true;
            lock.unlock();
            auto& face = fonts[{job->file, job->size}];
            if (!face.font) face = openFace(job->file, job->size);
            std::shared_ptr<Texture> t, shrunk;
            std::shared_ptr<const RevealLayout> layout;
            if (TTF_Font* f = face.font.get()) {
                setAlign(f, job->align);
                t = textTexture(f, job->text, job->wrap);
                if (job->reveal) {
                    auto l = revealLayout(f, job->text, job->align, job->wrap, true);
                    for (const auto& [bytes, prefix] : l->prefixes)
                        if (!prefix.cuts)
                            l->uncut[bytes] = textTexture(f, job->text.substr(0, bytes), job->wrap);
                    layout = std::move(l);
                }
                TTF_SetFontSize(f, job->size); // empties its glyph cache
            }
            if (t) {
                job->width = t->width();
                job->height = t->height();
            }
            if (t && job->shrink > 1) {
                SDL_Surface* src = t->impl().surface.get();
                shrunk = shrinkCoverage(src, src->w, 0, job->shrink);
                if (shrunk && !job->keepLarge) t.reset();
            }
            lock.lock();
            job->texture = std::move(t);
            job->shrunk = std::move(shrunk);
            job->layout = std::move(layout);
            job->done.store(true, std::memory_order_release);
            busy_ = false;
            finished_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable wake_, finished_;
    std::deque<std::weak_ptr<Job>> queue_;
    std::vector<std::shared_ptr<const void>> trash_;
    bool stop_ = false, busy_ = false;
    std::future<void> thread_; // ready once run() has returned
};

} // namespace

struct Font::Impl {
    std::shared_ptr<FontFile> file; // outlives the font
    OwnedFace font;
    std::shared_ptr<GlyphBudget> budget; // outlives the font: each font holds it
    // Renderings made ahead (Text::prepare), newest last, kept within kPreparedBytes: a question's
    // ten-times characters fit. The first text that renders the same takes it out of the list.
    // Rendered on the ahead renderer's thread.
    struct Prepared {
        std::string text;
        TextAlign align;
        Uint32 wrap;
        int set;
        std::shared_ptr<AheadRenderer::Job> job;
        bool kept = false; ///< shown by every text that asks, not taken by the first
    };
    static constexpr std::size_t kPreparedBytes = 3u << 20;
    std::vector<Prepared> prepared;
    /// The shrink the latest text drawn with this font was drawn at (1: not shrunk).
    int lastShrink = 0;
    /// With `whole`, only renderings kept whole (not only shrunk).
    Prepared* findPrepared(const std::string& text, TextAlign align, Uint32 wrap, bool whole = false) {
        for (auto& p : prepared)
            if (p.text == text && p.align == align && p.wrap == wrap && !(whole && p.job->shrink > 1))
                return &p;
        return nullptr;
    }
    std::shared_ptr<AheadRenderer::Job> takePrepared(Prepared* p) {
        const bool counted = p->set != kRevealSet;
        std::shared_ptr<AheadRenderer::Job> job;
        if (p->kept) {
            job = p->job;
        } else {
            job = std::move(p->job);
            prepared.erase(prepared.begin() + (p - prepared.data()));
        }
        AheadRenderer::get().wait(*job);
        if (counted && (job->texture || job->shrunk)) ++g_preparedTaken;
        return job;
    }
    // Keeps the newest within the budget (renderings still being made count as nothing yet).
    // Kept ones stay whatever they hold.
    void trimPrepared() {
        std::size_t bytes = 0;
        for (auto it = prepared.rbegin(); it != prepared.rend(); ++it) {
            const auto& job = *it->job;
            if (it->kept || !job.done.load(std::memory_order_acquire)) continue;
            for (const auto* t : {job.texture.get(), job.shrunk.get()})
                if (t) bytes += std::size_t(t->width()) * std::size_t(t->height()) * 4;
            if (bytes > kPreparedBytes && it != prepared.rbegin()) {
                const auto last = it.base();
                for (auto old = prepared.begin(); old != last; ++old)
                    if (!old->kept) AheadRenderer::get().dispose(std::move(old->job));
                const std::size_t n = std::size_t(last - prepared.begin());
                std::size_t i = 0;
                std::erase_if(prepared, [&](const Prepared& x) { return i++ < n && !x.kept; });
                break;
            }
        }
    }
    void forgetPrepared(int set) {
        std::erase_if(prepared, [set](Prepared& p) {
            if (set != FontCache::kAllSets && p.set != set) return false;
            AheadRenderer::get().dispose(std::move(p.job));
            return true;
        });
    }
    // The budget forgets the font before its owner closes it.
    ~Impl() {
        if (font) budget->forget(font.get());
    }
};

FontCache::FontCache() : budget_(std::make_shared<GlyphBudget>()) {}

FontCache::~FontCache() = default;

std::size_t FontCache::glyphCacheBytes() const {
    return budget_->total();
}

namespace {
bool ttfReady() {
    // Never shut down: fonts may outlive any owner we could tie TTF_Quit to.
    static const bool ok = TTF_WasInit() > 0 || TTF_Init() == 0;
    return ok;
}
} // namespace

Font::Font(std::unique_ptr<Impl> impl, std::string file, int size)
    : impl_(std::move(impl)), file_(std::move(file)), size_(size) {}

Font::~Font() = default;

std::shared_ptr<Font> Font::open(const std::string& file, int size, std::shared_ptr<GlyphBudget> budget) {
    if (!ttfReady()) {
        console::print(std::string("text: cannot start font rendering: ") + TTF_GetError());
        return nullptr;
    }
    if (size <= 0) {
        console::print("text: cannot open font " + file + " at size " + std::to_string(size));
        return nullptr;
    }
    Face face = openFace(file, size);
    if (!face.font) {
        console::print("text: cannot open font " + file + ": " + TTF_GetError());
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->file = std::move(face.file);
    impl->font = std::move(face.font);
    impl->budget = budget ? std::move(budget) : std::make_shared<GlyphBudget>();
    return std::shared_ptr<Font>(new Font(std::move(impl), file, size));
}

std::shared_ptr<Font> Font::larger(int factor) const {
    auto& slot = larger_[factor];
    if (auto f = slot.lock()) return f;
    auto f = open(file_, size_ * factor, impl_->budget);
    slot = f;
    return f;
}

int Font::lineHeight() const {
    return TTF_FontLineSkip(impl_->font.get());
}

void FontCache::forgetPrepared(int set) {
    for (auto& [key, font] : entries_)
        font->impl().forgetPrepared(set);
}

std::shared_ptr<Font> FontCache::load(const std::string& file, int size) {
    auto key = std::make_pair(file, size);
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second;
    auto f = Font::open(file, size, budget_);
    if (f) entries_.emplace(key, f);
    return f;
}

std::unique_ptr<Text> Text::create(Options o) {
    if (!o.font) return nullptr;
    auto t = std::unique_ptr<Text>(new Text());
    t->opt_ = std::move(o);
    return t;
}

void Text::setText(std::string s) {
    if (s == opt_.text) return;
    if (!full_.empty() && full_.compare(0, s.size(), s) != 0) {
        full_.clear();
        whole_.clear();
    }
    opt_.text = std::move(s);
    dirty_ = true;
}

void Text::setFont(std::shared_ptr<Font> f) {
    if (!f || f == opt_.font) return;
    opt_.font = std::move(f);
    whole_.clear();
    dirty_ = true;
}

void Text::setWrapWidth(double w) {
    w = std::max(0.0, w);
    if (w == opt_.wrapWidth) return;
    opt_.wrapWidth = w;
    whole_.clear();
    dirty_ = true;
}

void Text::setFixedHeight(double h) {
    opt_.fixedHeight = std::max(0.0, h);
}

void Text::setAlign(TextAlign a) {
    if (a == opt_.align) return;
    opt_.align = a;
    whole_.clear();
    dirty_ = true;
}

namespace {

// White text with coverage in alpha, `factor` times the layout size; nullptr (and an error line) on failure.
std::shared_ptr<Texture> renderText(const Font& font, const std::string& text, TextAlign align,
                                    double wrapWidth, int factor) {
    TTF_Font* f = font.impl().font.get();
    // Wrap length 0 still breaks at "\n", so it serves the unwrapped case too.
    Uint32 wrap = wrapWidth > 0 ? Uint32(std::max(1.0, std::floor(wrapWidth * factor))) : 0;
    if (auto* p = font.impl().findPrepared(text, align, wrap, true)) {
        // Taken once: the text that takes it lets the large rendering go when it has shrunk it.
        if (auto t = font.impl().takePrepared(p)->texture) return t;
    }
    setAlign(f, align);
    font.impl().budget->used(f, font.size(), text);
    auto t = textTexture(f, text, wrap);
    if (!t) console::print("text: cannot render text with " + font.file() + ": " + TTF_GetError());
    return t;
}

int widthOf(TTF_Font* f, const std::string& s) {
    int w = 0, h = 0;
    return TTF_SizeUTF8(f, s.c_str(), &w, &h) == 0 ? w : -1;
}

// The glyph before `end` draws nothing past its advance.
bool endsClean(TTF_Font* f, const std::string& s, std::size_t lineStart, std::size_t end) {
    const char32_t cp = utf8::lastCodePoint(std::string_view(s).substr(lineStart, end - lineStart));
    int minx = 0, maxx = 0, miny = 0, maxy = 0, adv = 0;
    return cp && TTF_GlyphMetrics32(f, cp, &minx, &maxx, &miny, &maxy, &adv) == 0 && maxx <= adv && minx >= 0;
}

// The glyph at `at` draws nothing left of where it stands.
bool startsClean(TTF_Font* f, const std::string& s, std::size_t at) {
    const char32_t cp = utf8::codePointAt(s, at);
    int minx = 0, maxx = 0, miny = 0, maxy = 0, adv = 0;
    return cp && TTF_GlyphMetrics32(f, cp, &minx, &maxx, &miny, &maxy, &adv) == 0 && minx >= 0;
}

// Whether the first `bytes` of a text laid out in lines ending at lineEnds cut cleanly from its
// whole rendering (else they are rendered).
bool cutsAt(TTF_Font* f, const std::vector<std::size_t>& lineEnds, const std::string& text, std::size_t bytes,
            TextAlign align) {
    if (bytes >= text.size()) return true;
    // Centred or right-aligned lines under a first one are placed by a rule of their own.
    if (lineEnds.size() > 1 && align != TextAlign::Left) return false;
    // A cut inside a line is clean only where the last shown glyph stays within its advance and the
    // next one starts at its own: else the next glyph's pixels reach into the cut.
    for (std::size_t j = 0, at = 0; j < lineEnds.size() && at < bytes; at = lineEnds[j++])
        if (lineEnds[j] > bytes && !(endsClean(f, text, at, bytes) && startsClean(f, text, bytes)))
            return false;
    return true;
}

int alignedX(TextAlign a, int box, int line) {
    return a == TextAlign::Left ? 0 : a == TextAlign::Center ? (box - line) / 2 : box - line;
}

std::shared_ptr<RevealLayout> revealLayout(TTF_Font* f, const std::string& text, TextAlign align, Uint32 wrap,
                                           bool prefixes) {
    auto l = std::make_shared<RevealLayout>();
    if (text.find_first_of(" \t\r\n") != std::string::npos) return l;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.size();
        if (wrap > 0) {
            int extent = 0, count = 0;
            if (TTF_MeasureUTF8(f, text.c_str() + at, int(wrap), &extent, &count) != 0) return l;
            end = at + utf8::offsetOf(std::string_view(text).substr(at), std::size_t(std::max(1, count)));
        }
        int lw = widthOf(f, text.substr(at, end - at));
        if (lw < 0) return l;
        l->lineEnds.push_back(end);
        l->lineWidths.push_back(lw);
        l->width = std::max(l->width, lw);
        at = end;
    }
    l->skip = TTF_FontLineSkip(f);
    l->lineHeight = TTF_FontHeight(f);
    l->ok = true;
    if (!prefixes) return l;
    const std::size_t n = utf8::count(text);
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t b = utf8::offsetOf(text, k);
        RevealLayout::Prefix p;
        p.cuts = cutsAt(f, l->lineEnds, text, b, align);
        for (std::size_t j = 0, at = 0; p.cuts && j < l->lineEnds.size() && at < b; at = l->lineEnds[j++])
            if (l->lineEnds[j] > b) p.lastWidth = widthOf(f, text.substr(at, b - at));
        l->prefixes[b] = p;
    }
    return l;
}

} // namespace

namespace {

void submitPrepared(Font& font, const std::string& text, TextAlign align, double wrapWidth, int set,
                    int shrink, bool keepLarge = false, Text::PrepareAs as = {}) {
    auto job = std::make_shared<AheadRenderer::Job>();
    job->shrink = shrink;
    job->keepLarge = keepLarge;
    job->reveal = as.revealed;
    job->file = font.file();
    job->size = font.size();
    job->text = text;
    job->align = align;
    job->wrap = wrapOf(wrapWidth);
    AheadRenderer::get().submit(job);
    auto& impl = font.impl();
    impl.prepared.push_back({text, align, job->wrap, set, std::move(job), as.kept});
    impl.trimPrepared();
}

} // namespace

void Text::prepare(const Options& o, int set) {
    prepare(o, set, PrepareAs{});
}

void Text::prepare(const Options& o, int set, PrepareAs as) {
    if (!o.font || o.text.empty()) return;
    // A revealed text is drawn at its own size: its rendering is what the reveal cuts.
    submitPrepared(*o.font, o.text, o.align, o.wrapWidth, set, as.revealed ? 0 : o.font->impl().lastShrink,
                   o.keepLarge, as);
}

void Text::finishPrepared() {
    AheadRenderer::get().waitIdle();
}

std::size_t Text::loadGlyphs(const Options& o, std::size_t from, std::size_t count) {
    if (!o.font) return from + count;
    const std::string_view all(o.text);
    const std::size_t a = utf8::offsetOf(all, from), b = utf8::offsetOf(all, from + count);
    if (a >= b) return from + count;
    const std::string piece(all.substr(a, b - a));
    TTF_Font* f = o.font->impl().font.get();
    o.font->impl().budget->used(f, o.font->size(), piece);
    OwnedSurface s(TTF_RenderUTF8_Blended(f, piece.c_str(), SDL_Color{255, 255, 255, 255}));
    return from + count;
}

std::size_t Text::preparedTaken() {
    return g_preparedTaken;
}

bool Text::isPrepared(const Options& o) {
    if (o.font) o.font->impl().trimPrepared();
    return o.font && o.font->impl().findPrepared(o.text, o.align, wrapOf(o.wrapWidth)) != nullptr;
}

// Lines break where the width runs out, one character at a time, so a prefix keeps the whole
// text's breaks; spaces and line breaks would move them as the text grows.
struct Text::Whole {
    std::string fontFile;
    int fontSize = 0;
    std::shared_ptr<Texture> texture; ///< null: the text cannot be cut, render every prefix
    std::vector<std::size_t> lineEnds;
    std::vector<int> lineWidths;
    int skip = 0, lineHeight = 0, width = 0;
    std::shared_ptr<const RevealLayout> ahead; ///< made with the rendering on the text thread

    /// `rendered`: the text's rendering at `factor` when one is at hand (else it is rendered), and
    /// `layout` its reveal layout when that was made with it.
    static std::shared_ptr<Whole> make(const Font& font, const std::string& text, TextAlign align,
                                       double wrapWidth, int factor, std::shared_ptr<Texture> rendered,
                                       std::shared_ptr<const RevealLayout> layout) {
        auto w = std::make_shared<Whole>();
        w->fontFile = font.file();
        w->fontSize = font.size();
        TTF_Font* f = font.impl().font.get();
        const Uint32 wrap = wrapWidth > 0 ? Uint32(std::max(1.0, std::floor(wrapWidth * factor))) : 0;
        if (layout && layout->ok && !layout->prefixes.empty()) {
            w->ahead = layout;
        } else {
            layout = revealLayout(f, text, align, wrap, false);
            if (!layout->ok) return w;
        }
        w->lineEnds = layout->lineEnds;
        w->lineWidths = layout->lineWidths;
        w->width = layout->width;
        w->skip = layout->skip;
        w->lineHeight = layout->lineHeight;
        auto tex = rendered ? std::move(rendered) : renderText(font, text, align, wrapWidth, factor);
        // Only a layout that accounts for the rendering's size is trusted to cut it.
        if (!tex || tex->width() != w->width || tex->height() != w->heightOf(w->lineEnds.size())) return w;
        w->texture = tex;
        return w;
    }
    int heightOf(std::size_t lines) const { return int(lines - 1) * skip + lineHeight; }

    /// Whether the first `bytes` of the text can be cut from the whole (else they are rendered).
    bool cuts(const Font& font, const std::string& text, std::size_t bytes, TextAlign align) const {
        if (ahead && bytes < text.size()) {
            auto it = ahead->prefixes.find(bytes);
            return it != ahead->prefixes.end() && it->second.cuts;
        }
        return cutsAt(font.impl().font.get(), lineEnds, text, bytes, align);
    }

    /// The first `bytes` of the text as its own rendering would show them, copied line by line.
    std::shared_ptr<Texture> cut(const Font& font, const std::string& text, std::size_t bytes,
                                 TextAlign align) const {
        if (bytes >= text.size()) return texture;
        if (!cuts(font, text, bytes, align)) return nullptr;
        TTF_Font* f = font.impl().font.get();
        std::vector<int> widths;
        int W = 0;
        for (std::size_t j = 0, at = 0; j < lineEnds.size() && at < bytes; at = lineEnds[j++]) {
            int lw = lineEnds[j] <= bytes ? lineWidths[j]
                     : ahead              ? ahead->prefixes.at(bytes).lastWidth
                                          : widthOf(f, text.substr(at, bytes - at));
            if (lw < 0) return nullptr;
            widths.push_back(lw);
            W = std::max(W, lw);
        }
        const int H = heightOf(widths.size());
        SDL_Surface* src = texture->impl().surface.get();
        OwnedSurface owned(SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888));
        SDL_Surface* dst = owned.get();
        if (!dst) return nullptr;
        SDL_LockSurface(src);
        auto px = [](SDL_Surface* s, int x, int y) {
            return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) + y * s->pitch) + x;
        };
        const std::uint32_t clear = 0x00FFFFFFu; // white at no coverage, as the renderer fills
        for (int y = 0; y < H; ++y)
            std::fill(px(dst, 0, y), px(dst, 0, y) + W, clear);
        for (std::size_t j = 0; j < widths.size(); ++j) {
            const int sx = alignedX(align, width, lineWidths[j]), dx = alignedX(align, W, widths[j]);
            const int y0 = int(j) * skip, y1 = std::min(H, y0 + lineHeight);
            for (int y = y0; y < y1; ++y) {
                const std::uint32_t* from = px(src, sx, y);
                std::uint32_t* to = px(dst, dx, y);
                for (int x = 0; x < widths[j]; ++x)
                    if (from[x] >> 24) to[x] = from[x];
            }
        }
        SDL_UnlockSurface(src);
        auto t = textureFromSurface(std::move(owned), "text");
        if (t) t->scaleMode = ScaleMode::Linear;
        return t;
    }
};

// One text's rendering and what is derived from it, for the inputs it was made from.
struct Text::Rendering {
    std::string text, full;
    std::shared_ptr<Font> font; // held, so that no other font can come to stand at its address
    double wrapWidth = 0;
    TextAlign align = TextAlign::Left;

    struct Enlarged {
        std::shared_ptr<Font> font;
        std::shared_ptr<Texture> texture;
    };
    std::shared_ptr<Texture> tex;
    std::shared_ptr<const RevealLayout> layout; ///< made with a rendering prepared to be revealed
    std::map<int, Enlarged> enlarged;
    std::map<int, std::shared_ptr<Texture>> reduced;
    /// The rendering was let go while a shrunk copy stands in for it; rendered again when needed.
    bool freed = false;
    /// Width of the rendering before its clear columns were cut off (0: not cut) and the first
    /// column kept, rendering pixels.
    int fullW = 0, cropX = 0;
    double mw = 0, mh = 0;

    bool shows(const Text& t) const {
        return text == t.opt_.text && full == t.full_ && font == t.opt_.font &&
               wrapWidth == t.opt_.wrapWidth && align == t.opt_.align;
    }
};

// The texts sharing renderings; the latest rendering made by any of them.
struct Text::Sharing {
    std::shared_ptr<Rendering> latest;
};

void Text::shareRenderingWith(const Text& other) {
    if (&other == this) return;
    if (!other.sharing_) other.sharing_ = std::make_shared<Sharing>();
    sharing_ = other.sharing_;
    if (other.r_ && !other.dirty_ && other.r_->shows(*this)) {
        r_ = other.r_;
        dirty_ = false;
    } else {
        dirty_ = true;
    }
}

void Text::reveal(const std::string& full, int chars) {
    if (full != full_) {
        full_ = full;
        whole_.clear();
    }
    setText(chars > 0 ? full.substr(0, utf8::offsetOf(full, std::size_t(chars))) : std::string());
}

std::shared_ptr<Texture> Text::renderAt(const Font& font, int factor, const Rendering* before) const {
    const std::string& t = opt_.text;
    if (!full_.empty() && t.size() <= full_.size() && full_.compare(0, t.size(), t) == 0) {
        auto& w = whole_[factor];
        if (!w || w->fontFile != font.file() || w->fontSize != font.size()) {
            // A bubble measures its whole text before it types it: that rendering serves.
            const bool same = factor == 1 && before && before->tex && !before->freed && before->fullW == 0 &&
                              before->text == full_ && before->font.get() == &font &&
                              before->wrapWidth == opt_.wrapWidth && before->align == opt_.align;
            w = Whole::make(font, full_, opt_.align, opt_.wrapWidth, factor, same ? before->tex : nullptr,
                            same ? before->layout : nullptr);
            // The prefixes still to show that cannot be cut are rendered meanwhile on the
            // renderer's thread (with the layout made there, they were); one text is revealed at a
            // time, the last one's go.
            if (w->texture && factor == 1) font.impl().forgetPrepared(kRevealSet);
            if (w->texture && factor == 1 && !w->ahead) {
                const std::size_t n = utf8::count(full_);
                for (std::size_t k = utf8::count(t) + 1; k < n; ++k)
                    if (const std::size_t b = utf8::offsetOf(full_, k); !w->cuts(font, full_, b, opt_.align))
                        submitPrepared(*opt_.font, full_.substr(0, b), opt_.align, opt_.wrapWidth, kRevealSet,
                                       1);
            }
        }
        if (w->texture) {
            if (auto cut = w->cut(font, full_, t.size(), opt_.align)) return cut;
            if (w->ahead)
                if (auto it = w->ahead->uncut.find(t.size()); it != w->ahead->uncut.end() && it->second)
                    return it->second;
        }
    }
    return renderText(font, t, opt_.align, opt_.wrapWidth, factor);
}

void Text::update() const {
    if (!dirty_ && r_) return;
    dirty_ = false;
    if (sharing_ && sharing_->latest && sharing_->latest->shows(*this)) {
        r_ = sharing_->latest;
        return;
    }
    // A new rendering, never the old one changed: another text may still show that.
    const auto before = std::move(r_);
    r_ = std::make_shared<Rendering>();
    r_->text = opt_.text;
    r_->full = full_;
    r_->font = opt_.font;
    r_->wrapWidth = opt_.wrapWidth;
    r_->align = opt_.align;
    if (sharing_) sharing_->latest = r_;
    r_->mh = opt_.font->lineHeight();
    if (opt_.text.empty()) return;
    if (full_.empty())
        if (auto* p = opt_.font->impl().findPrepared(opt_.text, opt_.align, wrapOf(opt_.wrapWidth))) {
            auto job = opt_.font->impl().takePrepared(p);
            if (job->shrunk) {
                // Without its large rendering (only the shrunk copy was kept), as after steady
                // shrunk draws, the large one is made again should another size be needed.
                r_->reduced[job->shrink] = job->shrunk;
                r_->tex = job->texture;
                r_->freed = !r_->tex;
                r_->mw = job->width;
                r_->mh = job->height;
                return;
            }
            if (job->texture) {
                r_->tex = job->texture;
                r_->layout = job->layout;
                r_->mw = r_->tex->width();
                r_->mh = r_->tex->height();
                return;
            }
        }
    r_->tex = renderAt(*opt_.font, 1, before.get());
    if (!r_->tex) return;
    r_->mw = r_->tex->width();
    r_->mh = r_->tex->height();
}

std::shared_ptr<Texture> Text::enlarged(int k) const {
    auto it = r_->enlarged.find(k);
    if (it != r_->enlarged.end()) return it->second.texture;
    Rendering::Enlarged e;
    e.font = opt_.font->larger(k);
    if (e.font) e.texture = renderAt(*e.font, k);
    r_->enlarged[k] = e;
    return e.texture;
}

std::shared_ptr<Texture> Text::rendered() const {
    update();
    if (r_->freed) {
        r_->freed = false;
        r_->fullW = r_->cropX = 0;
        r_->tex = renderAt(*opt_.font, 1);
    }
    return r_->tex;
}

std::size_t Text::pixelBytes(std::set<const void*>* counted) const {
    auto bytes = [counted](const std::shared_ptr<Texture>& t) -> std::size_t {
        if (!t || (counted && !counted->insert(t.get()).second)) return 0;
        return std::size_t(t->width()) * std::size_t(t->height()) * 4;
    };
    if (!r_) return 0;
    std::size_t n = bytes(r_->tex);
    for (const auto& [k, t] : r_->reduced)
        n += bytes(t);
    for (const auto& [k, e] : r_->enlarged)
        n += bytes(e.texture);
    return n;
}

double Text::measuredWidth() const {
    update();
    return r_->mw;
}

double Text::measuredHeight() const {
    update();
    return r_->mh;
}

double Text::width() const {
    return opt_.wrapWidth > 0 ? opt_.wrapWidth : measuredWidth();
}

double Text::height() const {
    return opt_.fixedHeight > 0 ? opt_.fixedHeight : measuredHeight();
}

std::shared_ptr<Texture> Text::reduced(int k) const {
    auto it = r_->reduced.find(k);
    if (it != r_->reduced.end()) return it->second;
    if (!rendered()) return nullptr;
    cropLarge(); // first: the copy is then made from the drawn columns only
    SDL_Surface* src = r_->tex->impl().surface.get();
    auto t = r_->fullW > 0 ? shrinkCoverage(src, r_->fullW, r_->cropX, k) : shrinkCoverage(src, src->w, 0, k);
    r_->reduced[k] = t;
    return t;
}

void Text::cropLarge() const {
    if (!r_->tex || r_->fullW > 0) return;
    SDL_Surface* src = r_->tex->impl().surface.get();
    // Wrapped lines are rendered as wide as the wrap width, however short they are: the clear
    // columns left and right of every line go. Only texts drawn shrunk get here, and their shrunk
    // copies are made as from the whole width.
    int left = src->w, right = 0;
    SDL_LockSurface(src);
    for (int y = 0; y < src->h; ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(src->pixels) +
                                                           y * src->pitch);
        // Clear runs are passed eight pixels at a time (their alpha bytes or'ed together).
        auto clear8 = [row](int x) {
            std::uint32_t m = 0;
            for (int k = 0; k < 8; ++k)
                m |= row[x + k];
            return (m >> 24) == 0;
        };
        int x = 0;
        while (x + 8 <= left && clear8(x))
            x += 8;
        for (; x < left; ++x)
            if (row[x] >> 24) {
                left = x;
                break;
            }
        const int stop = std::max(right, left);
        x = src->w;
        while (x - 8 >= stop && clear8(x - 8))
            x -= 8;
        for (; x > stop; --x)
            if (row[x - 1] >> 24) {
                right = x;
                break;
            }
    }
    SDL_UnlockSurface(src);
    const int w = right - left;
    // Nothing drawn, or too little to gain for a copy.
    if (w <= 0 || w * 8 > src->w * 7) return;
    OwnedSurface dst(SDL_CreateRGBSurfaceWithFormat(0, w, src->h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!dst) return;
    SDL_Rect from{left, 0, w, src->h};
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetSurfaceBlendMode(src, &mode);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE); // a plain copy of the pixels
    const bool ok = SDL_BlitSurface(src, &from, dst.get(), nullptr) == 0;
    SDL_SetSurfaceBlendMode(src, mode);
    if (!ok) return;
    auto t = textureFromSurface(std::move(dst), "text");
    if (!t) return;
    t->scaleMode = r_->tex->scaleMode;
    r_->fullW = src->w;
    r_->cropX = left;
    r_->tex = std::move(t);
}

namespace {
constexpr int kSteadyDraws = 30;
}

void Text::draw(Renderer& r) const {
    update();
    if (!r_->tex && !r_->freed) return;
    // Labels are rendered large and drawn scaled down; sampling that directly loses detail, so a
    // shrunk copy close to the drawn size stands in. Drawn much larger than rendered (a small
    // font on a dense screen), the text is rendered again at a bigger size instead of blown up.
    const Affine& m = r.transform();
    double s = std::min(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
    std::shared_ptr<Texture> use;
    double k = 1;
    int shrunk = 1;
    if (s > 0 && s < 0.75) {
        int want = std::min(16, int(std::floor(1 / s)));
        if (want >= 2)
            if (auto red = reduced(want)) use = red, k = want, shrunk = want;
    } else if (s >= 1.5) {
        int want = std::min(4, int(std::lround(s)));
        if (auto big = enlarged(want)) use = big, k = 1.0 / want;
    }
    if (!use) use = rendered();
    if (!use) return;
    // Labels rendered at ten times their size and drawn at a steady shrink need only the shrunk
    // copy: the large rendering is let go (and made again should another size be needed). A
    // scale that keeps changing (a tween) keeps it, not to render it again every frame.
    sameFactorDraws_ = shrunk == lastFactor_ ? sameFactorDraws_ + 1 : 0;
    lastFactor_ = shrunk;
    // The font's hint for what is prepared with it: a zooming text's passing sizes are not one.
    if (sameFactorDraws_ >= kSteadyDraws / 2) opt_.font->impl().lastShrink = shrunk;
    if (shrunk > 1 && r_->tex && sameFactorDraws_ >= kSteadyDraws && !opt_.keepLarge) {
        AheadRenderer::get().dispose(std::move(r_->tex));
        r_->freed = true;
        for (auto i = r_->reduced.begin(); i != r_->reduced.end();)
            i = i->first == shrunk ? std::next(i) : r_->reduced.erase(i);
    }
    Bounds box = localBox();
    // A shrunk copy covers whole blocks, so it may reach up to k-1 raster pixels past the text; an
    // enlarged one may measure a pixel differently from the layout size. A cropped rendering is
    // placed where its columns stood in the whole one.
    const bool cropped = use == r_->tex && r_->fullW > 0;
    double tw = (cropped ? r_->fullW : use->width()) * k, th = use->height() * k;
    double x0 = box.xMin;
    if (opt_.align == TextAlign::Center) x0 += (box.width() - tw) / 2;
    if (opt_.align == TextAlign::Right) x0 += box.width() - tw;
    if (cropped) x0 += r_->cropX * k;
    Bounds dst{x0, box.yMin, x0 + use->width() * k, box.yMin + th};
    Bounds src{0, 0, double(use->width()), double(use->height())};
    if (opt_.fixedHeight > 0)
        r.drawTextureClipped(*use, src, dst, box, opt_.color);
    else
        r.drawTexture(*use, src, dst, opt_.color);
}

} // namespace bm::gfx
