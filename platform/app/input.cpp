/*
 * Finds which display objects a point hits, delivers touches and taps to their listeners, and
 * converts input records to and from a line-based text. A touch goes from Began to Ended or
 * Cancelled through one dispatcher: the blocker is asked first, then the focused object, and
 * without a focus the hit objects from front to back until one accepts. A release close to its
 * start also becomes a tap. Targets are held as handles, since a listener may destroy objects
 * during delivery.
 */
#include "platform/app/input.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace bm::app {

// These words are also the file format: parseSystem compares against them, so changing one makes
// existing recordings unreadable.
const char* toString(SystemEvent e) {
    switch (e) {
    case SystemEvent::Start:
        return "start";
    case SystemEvent::Exit:
        return "exit";
    case SystemEvent::Suspend:
        return "suspend";
    case SystemEvent::Resume:
        return "resume";
    }
    return "start";
}

const char* toString(gfx::TouchPhase p) {
    switch (p) {
    case gfx::TouchPhase::Began:
        return "began";
    case gfx::TouchPhase::Moved:
        return "moved";
    case gfx::TouchPhase::Ended:
        return "ended";
    case gfx::TouchPhase::Cancelled:
        return "cancelled";
    }
    return "began";
}

namespace {

// 17 significant digits are enough for a double to read back as the same value.
std::string fmt(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Bytes that would break the one-line, space-separated form become %XX.
std::string escapeText(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // The percent sign is escaped as well so that decoding is unambiguous: "a b%" becomes
        // "a%20b%25". Bytes from 0x80 up pass through, which leaves UTF-8 text as it is.
        if (c <= 0x20 || c == '%' || c == 0x7f) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool unescapeText(const std::string& s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both hex digits must be there, so "%4" at the end fails. The digit check also keeps stoi
        // from throwing.
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
            return false;
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return true;
}

bool parsePhase(const std::string& s, gfx::TouchPhase& p) {
    // Comparing with toString's own output keeps reader and writer in step; on no match p is left
    // alone.
    for (auto c :
         {gfx::TouchPhase::Began, gfx::TouchPhase::Moved, gfx::TouchPhase::Ended, gfx::TouchPhase::Cancelled})
        if (s == toString(c)) {
            p = c;
            return true;
        }
    return false;
}

bool parseSystem(const std::string& s, SystemEvent& e) {
    for (auto c : {SystemEvent::Start, SystemEvent::Exit, SystemEvent::Suspend, SystemEvent::Resume})
        if (s == toString(c)) {
            e = c;
            return true;
        }
    return false;
}

// Walks back to front reversed (front first); appends candidates; returns whether p is on the subtree.
bool collect(const gfx::DisplayObject& obj, Point p, bool ancestorsOk, bool wantTouch, bool wantTap,
             std::vector<gfx::Handle<>>& out) {
    bool shown = obj.isVisible && obj.alpha > 0;
    // An invisible or fully transparent object still takes part when it is marked hit-testable.
    // Failing here drops the whole subtree, not just this object.
    bool ok = ancestorsOk && (shown || obj.isHitTestable);
    if (!ok) return false;
    if (auto* clip = dynamic_cast<const gfx::ClipGroup*>(&obj)) {
        // Children outside the window cannot be touched.
        gfx::Affine m = obj.contentTransform();
        // The clip is in the group's own coordinates, so the content point is mapped back first. A
        // transform with zero determinant has no inverse, and nothing under it can be hit.
        if (m.det() == 0 || !clip->clip.contains(m.inverse().apply(p))) return false;
    }
    bool hit = false;
    if (auto* g = dynamic_cast<const gfx::Group*>(&obj)) {
        const auto& kids = g->children();
        // Later children are drawn on top, so they come first. The loop does not stop at a hit:
        // objects behind stay candidates in case the front one declines.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (collect(**it, p, true, wantTouch, wantTap, out)) hit = true;
    } else {
        hit = obj.hitsContentPoint(p);
    }
    // Added after the children, so a group's listener comes behind those of its descendants. A
    // group counts as hit when any child is.
    if (hit && ((wantTouch && obj.touchListener) || (wantTap && obj.tapListener)))
        out.push_back(obj.handle());
    return hit;
}

} // namespace

std::vector<gfx::Handle<>> objectsAt(const gfx::Group& root, Point p, bool wantTouch, bool wantTap) {
    std::vector<gfx::Handle<>> out;
    collect(root, p, true, wantTouch, wantTap, out);
    return out;
}

std::string recordsToText(const std::vector<InputRecord>& records) {
    std::string out;
    for (const auto& r : records) {
        // One record per line, frame first: "12 touch began 10 20.5 1" is a touch on frame 12 at
        // (10, 20.5) with id 1.
        out += std::to_string(r.frame);
        switch (r.kind) {
        case InputRecord::Kind::Touch:
            out += " touch " + std::string(toString(r.phase)) + " " + fmt(r.x) + " " + fmt(r.y) + " " +
                   std::to_string(r.touchId);
            break;
        case InputRecord::Kind::Key:
            out += std::string(" key ") + (r.key.phase == KeyPhase::Down ? "down " : "up ") + r.key.keyName;
            break;
        case InputRecord::Kind::System:
            out += std::string(" system ") + toString(r.system);
            break;
        case InputRecord::Kind::Text:
            out += " text " + escapeText(r.text);
            break;
        }
        out += "\n";
    }
    return out;
}

// A bad line is skipped and makes the result false, but the good lines around it are still
// appended. Records already in the vector are kept.
bool recordsFromText(const std::string& text, std::vector<InputRecord>& records) {
    std::istringstream in(text);
    std::string line;
    bool ok = true;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream ls(line);
        InputRecord r;
        std::string kind, a;
        // Each kind has at least one word after it (phase, direction, event or text), so fewer
        // than three fields is an error.
        if (!(ls >> r.frame >> kind >> a)) {
            ok = false;
            continue;
        }
        if (kind == "touch") {
            r.kind = InputRecord::Kind::Touch;
            if (!parsePhase(a, r.phase) || !(ls >> r.x >> r.y >> r.touchId)) {
                ok = false;
                continue;
            }
        } else if (kind == "key") {
            r.kind = InputRecord::Kind::Key;
            if ((a != "down" && a != "up") || !(ls >> r.key.keyName)) {
                ok = false;
                continue;
            }
            r.key.phase = a == "down" ? KeyPhase::Down : KeyPhase::Up;
        } else if (kind == "text") {
            r.kind = InputRecord::Kind::Text;
            if (!unescapeText(a, r.text)) {
                ok = false;
                continue;
            }
        } else if (kind == "system") {
            r.kind = InputRecord::Kind::System;
            if (!parseSystem(a, r.system)) {
                ok = false;
                continue;
            }
        } else {
            ok = false;
            continue;
        }
        records.push_back(r);
    }
    return ok;
}

void TouchDispatcher::setFocus(gfx::DisplayObject* obj) {
    focus_ = obj ? obj->handle() : gfx::Handle<>{};
    // Kept apart from the handle to tell "no focus set" from "the focused object has been
    // destroyed", which both give a null get().
    hasFocus_ = obj != nullptr;
}

bool TouchDispatcher::touch(gfx::TouchPhase phase, Point p, long long id, double nowMs) {
    using gfx::TouchPhase;
    if (phase == TouchPhase::Began) {
        if (active_) return false; // multi-touch is off
        active_ = true;
        activeId_ = id;
        start_ = p;
        // A focus set before this press must not capture it; listeners of the new touch can set
        // their own.
        hasFocus_ = false;
        focus_ = {};
    } else if (!active_ || id != activeId_) {
        return false;
    }
    bool last = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
    gfx::TouchEvent ev{phase, p, start_, id, nullptr};
    bool handled = false;
    // The blocker comes before even a focused object; when it returns true, no listener sees this
    // phase.
    if (blocker && blocker(ev)) {
        handled = true;
    } else if (hasFocus_) {
        if (gfx::DisplayObject* f = focus_.get()) {
            if (f->touchListener) {
                ev.target = f;
                auto fn = f->touchListener; // the listener may destroy its own object
                handled = fn(ev);
            }
        } else {
            hasFocus_ = false; // the focused object is gone: the touch goes nowhere
        }
    } else {
        // The list is made anew for each phase, so without a focus a moving finger reaches
        // whatever lies under it now.
        for (auto& h : objectsAt(root_, p, true, false)) {
            gfx::DisplayObject* o = h.get();
            if (!o || !o->touchListener) continue; // destroyed or changed by an earlier listener
            ev.target = o;
            auto fn = o->touchListener;
            if (fn(ev)) {
                handled = true;
                break;
            }
            // A listener may have set the focus while declining; later phases follow it.
        }
    }
    // The touch is closed before tap listeners run, so they start without an active touch or
    // focus.
    if (last) {
        active_ = false;
        hasFocus_ = false;
        focus_ = {};
        // Only the distance between press and release counts, not the path in between. Cancelled
        // never taps, and the blocker is asked again so that a blocked release does not tap
        // either. Whether a touch listener handled the release makes no difference.
        if (phase == TouchPhase::Ended && std::hypot(p.x - start_.x, p.y - start_.y) <= tapSlop &&
            !(blocker && blocker(ev))) {
            bool near = std::hypot(p.x - lastTapPos_.x, p.y - lastTapPos_.y) <= tapSlop;
            // Compared with the previous tap, not the first of the series: quick taps in one place
            // count 1, 2, 3, and a pause or a jump starts again at 1.
            tapCount_ = (nowMs - lastTapTime_ <= multiTapTime && near) ? tapCount_ + 1 : 1;
            lastTapTime_ = nowMs;
            lastTapPos_ = p;
            // The tap's own result is dropped; the caller learns only whether the touch was
            // handled.
            tap(p, tapCount_);
        }
    }
    return handled;
}

bool TouchDispatcher::tap(Point p, int numTaps) {
    gfx::TapEvent ev{p, numTaps, nullptr};
    // Taps hit-test for themselves and ignore focus, so the receiver may differ from the object
    // that took the touch. The first listener to return true ends the search.
    for (auto& h : objectsAt(root_, p, false, true)) {
        gfx::DisplayObject* o = h.get();
        if (!o || !o->tapListener) continue;
        ev.target = o;
        // Copied so that the function outlives an object that its listener destroys.
        auto fn = o->tapListener;
        if (fn(ev)) return true;
    }
    return false;
}

} // namespace bm::app
