"""Procedural pixel figures: foot soldiers, generals and horses, drawn facing right.

Every figure is drawn on a fresh canvas around an origin at the middle of its feet; a pose
record moves the joints.  Coordinates are in pixels at scale k (1 for a foot soldier).
"""
import math

from PIL import Image, ImageDraw

from pix import P, outline, tint

CANVAS = (128, 112)
ORIGIN = (64, 100)


def _pt(x, y):
    return (ORIGIN[0] + x, ORIGIN[1] + y)


def _line(g, a, b, color, width):
    g.line([_pt(*a), _pt(*b)], fill=color, width=max(1, int(round(width))))
    r = max(0, int(round(width)) // 2 - 0)
    if width >= 3:
        for p in (a, b):
            x, y = _pt(*p)
            g.ellipse([x - r, y - r, x + r, y + r], fill=color)


def _poly(g, pts, color):
    g.polygon([_pt(*p) for p in pts], fill=color)


def _rect(g, x0, y0, x1, y1, color):
    a, b = _pt(x0, y0), _pt(x1, y1)
    g.rectangle([min(a[0], b[0]), min(a[1], b[1]), max(a[0], b[0]), max(a[1], b[1])], fill=color)


def _circle(g, cx, cy, r, color):
    x, y = _pt(cx, cy)
    g.ellipse([x - r, y - r, x + r, y + r], fill=color)


def _polar(origin, length, angle_deg):
    a = math.radians(angle_deg)
    return (origin[0] + length * math.cos(a), origin[1] + length * math.sin(a))


# ------------------------------------------------------------------ weapons

def draw_weapon(g, kind, hand, angle, k, pal):
    """Draws a weapon held at `hand` pointing at `angle` (0 = right, -90 = up)."""
    steel, steel_d = P["steel"], P["steel_d"]
    if kind in ("spear", "halberd", "guandao", "trident"):
        back = _polar(hand, -10 * k, angle)
        tip = _polar(hand, 24 * k, angle)
        _line(g, back, tip, P["wood"], 1.6 * k)
        head_end = _polar(hand, 31 * k, angle)
        if kind == "spear":
            _line(g, tip, head_end, steel, 2.2 * k)
            tass = _polar(tip, -1.5 * k, angle)
            _circle(g, tass[0], tass[1] + 1.5 * k, max(1, int(1.6 * k)), P["red"])
        elif kind == "halberd":
            _line(g, tip, head_end, steel, 1.6 * k)
            side = _polar(tip, 4 * k, angle + 90)
            _poly(g, [tip, side, _polar(tip, 4 * k, angle)], steel_d)
            side2 = _polar(tip, 3 * k, angle - 90)
            _poly(g, [tip, side2, _polar(tip, 6 * k, angle)], steel)
        elif kind == "guandao":
            blade_tip = _polar(hand, 34 * k, angle)
            edge = _polar(_polar(hand, 27 * k, angle), 5 * k, angle - 90)
            _poly(g, [_polar(hand, 22 * k, angle), edge, blade_tip, _polar(hand, 30 * k, angle + 8)], steel)
            _line(g, _polar(hand, 22 * k, angle), blade_tip, steel_d, 1)
            _circle(g, *_polar(hand, 21 * k, angle), max(1, int(1.5 * k)), P["gold"])
        else:  # trident
            _line(g, tip, head_end, steel, 1.4 * k)
            for off in (-90, 90):
                s = _polar(tip, 3 * k, angle + off)
                _line(g, s, _polar(s, 6 * k, angle), steel, 1.2 * k)
                _line(g, tip, s, steel, 1.2 * k)
    elif kind in ("sword", "twin", "greatsword"):
        length = (22 if kind == "greatsword" else 14) * k
        width = (3 if kind == "greatsword" else 2) * k
        hilt = _polar(hand, -3 * k, angle)
        tip = _polar(hand, length, angle)
        _line(g, hilt, hand, P["brown_d"], 1.6 * k)
        guard_a = _polar(hand, 3 * k, angle + 90)
        guard_b = _polar(hand, 3 * k, angle - 90)
        _line(g, guard_a, guard_b, P["gold_d"], 1.4 * k)
        _line(g, hand, tip, steel, width)
        _line(g, _polar(hand, 2 * k, angle), tip, P["silver_l"], 1)
    elif kind in ("axe", "hammer", "mace"):
        back = _polar(hand, -6 * k, angle)
        top = _polar(hand, 16 * k, angle)
        _line(g, back, top, P["wood"], 1.8 * k)
        if kind == "axe":
            a1 = _polar(top, 7 * k, angle + 90)
            a2 = _polar(_polar(top, -8 * k, angle), 8 * k, angle + 90)
            _poly(g, [top, a1, a2, _polar(top, -5 * k, angle)], steel)
            _line(g, a1, a2, P["silver_l"], 1)
        elif kind == "hammer":
            c = _polar(top, 1 * k, angle)
            p1 = _polar(c, 5 * k, angle + 90)
            p2 = _polar(c, 5 * k, angle - 90)
            _line(g, p1, p2, steel_d, 6 * k)
        else:
            c = _polar(top, 2 * k, angle)
            _circle(g, c[0], c[1], int(4 * k), steel_d)
            for a in range(0, 360, 60):
                s = _polar(c, 5 * k, a)
                _circle(g, s[0], s[1], max(1, int(1 * k)), steel)
    elif kind == "bow":
        top = _polar(hand, 12 * k, angle - 70)
        bot = _polar(hand, 12 * k, angle + 70)
        mid = _polar(hand, 5 * k, angle)
        g.line([_pt(*top), _pt(*mid), _pt(*bot)], fill=P["wood_d"], width=max(1, int(2 * k)))
        g.line([_pt(*top), _pt(*_polar(hand, -3 * k, angle)), _pt(*bot)], fill=P["paper"], width=1)
    elif kind == "fan":
        for a in range(-40, 41, 10):
            e = _polar(hand, 9 * k, angle + a)
            _line(g, hand, e, P["paper"], 2 * k)
        _line(g, hand, _polar(hand, 9 * k, angle - 40), P["ink2"], 1)
        _line(g, hand, _polar(hand, 9 * k, angle + 40), P["ink2"], 1)
    elif kind == "shield":
        pass


# ------------------------------------------------------------------ heads

def draw_head(g, cx, cy, k, helmet, pal, beard=None):
    r = max(3, int(round(4.5 * k)))
    _circle(g, cx, cy, r, P["skin"])
    _rect(g, cx - r, cy + 1, cx - r + 1, cy + r - 1, P["skin_d"])  # nape shade
    # Eye and brow facing right.
    ex, ey = cx + int(2 * k), cy + 1
    _rect(g, ex, ey, ex, ey + max(0, int(k) - 1), P["ink"])
    _rect(g, ex + int(2 * k), ey + int(2 * k), ex + int(2 * k), ey + int(2 * k), P["skin_d"])  # mouth corner
    if beard == "long":
        _poly(g, [(cx - 1, cy + 2 * k), (cx + r, cy + 2 * k), (cx + 2 * k, cy + r + 6 * k)], P["black"])
    elif beard == "short":
        _rect(g, cx, cy + 2 * k, cx + r, cy + r, P["black"])
    elif beard == "red":
        _poly(g, [(cx - 1, cy + 2 * k), (cx + r, cy + 2 * k), (cx + 2 * k, cy + r + 5 * k)], P["red_d"])
    top = cy - r
    if helmet == "cap":          # soldier's cloth cap
        _rect(g, cx - r, top, cx + r, cy - 1 * k, pal[1])
        _rect(g, cx - r, cy - 1 * k, cx + r, cy - 1 * k, pal[0])
    elif helmet == "helm":       # round iron helmet with a spike
        _poly(g, [(cx - r - 1, cy), (cx - r, top), (cx + r, top), (cx + r + 1, cy - 1)], P["steel_d"])
        _rect(g, cx - r, top, cx + r, top + 1, P["steel"])
        _line(g, (cx, top), (cx, top - 3 * k), P["steel"], 1)
    elif helmet == "plume":      # general's helmet with a red plume
        _poly(g, [(cx - r - 1, cy), (cx - r, top - 1), (cx + r, top - 1), (cx + r + 1, cy - 1)], pal[1])
        _rect(g, cx - r, top - 1, cx + r, top, pal[2])
        _poly(g, [(cx, top - 1), (cx - 3 * k, top - 7 * k), (cx - 8 * k, top - 5 * k), (cx - 2 * k, top - 2)],
              P["red"])
    elif helmet == "horn":
        _poly(g, [(cx - r - 1, cy), (cx - r, top), (cx + r, top), (cx + r + 1, cy - 1)], P["black"])
        _poly(g, [(cx + r - 1, top + 1), (cx + r + 4 * k, top - 5 * k), (cx + r + 1, top + 3)], P["paper"])
        _poly(g, [(cx - r + 1, top + 1), (cx - r - 3 * k, top - 5 * k), (cx - r, top + 3)], P["paper_d"])
    elif helmet == "crown":
        _rect(g, cx - r, top, cx + r, top + 2, P["gold"])
        for i in range(-1, 2):
            _poly(g, [(cx + i * 3 * k - 1, top), (cx + i * 3 * k, top - 3 * k), (cx + i * 3 * k + 1, top)], P["gold_l"])
        _circle(g, cx, top + 1, 1, P["ruby"])
    elif helmet == "hood":
        _poly(g, [(cx - r - 1, cy + r), (cx - r - 1, top), (cx + r, top - 1), (cx + r + 1, cy)], pal[0])
        _circle(g, cx + 1, cy, r - 1, P["skin"])
        _rect(g, ex, ey, ex, ey, P["ink"])
    elif helmet == "topknot":
        _rect(g, cx - r, top, cx + r, top + 2 * k, P["black"])
        _circle(g, cx - 1, top - 2 * k, max(1, int(2 * k)), P["black"])
        _rect(g, cx - 2, top - 1, cx + 1, top - 1, P["gold"])
    elif helmet == "feather":    # pheasant tails of a famed general
        _poly(g, [(cx - r - 1, cy), (cx - r, top), (cx + r, top), (cx + r + 1, cy - 1)], P["gold_d"])
        for off in (0, 3):
            g.line([_pt(cx + off * k / 2, top), _pt(cx - 6 * k + off, top - 12 * k), _pt(cx - 14 * k + off, top - 14 * k)],
                   fill=P["brown_l"] if off else P["wood_d"], width=1)
    elif helmet == "mask":       # ghost-faced mask
        _rect(g, cx - r, top, cx + r, cy + 2 * k, P["white"])
        _rect(g, ex - 1, ey - 1, ex, ey, P["red"])
        _rect(g, cx - r, top, cx + r, top + 1, P["black"])


# ------------------------------------------------------------------ humanoid

def pose(**kw):
    base = dict(bob=0, lean=0, step=0.0, lift=0, arm=20, weapon=-70, back_arm=30, crouch=0)
    base.update(kw)
    return base


def draw_humanoid(spec, ps, img=None, mounted=False, seat=(0, 0)):
    """spec: dict(k, pal, helmet, weapon, beard, cape, shield, belly); ps: pose dict.

    When mounted, only the upper body is drawn with the hips at `seat`.
    """
    if img is None:
        img = Image.new("RGBA", CANVAS, (0, 0, 0, 0))
    g = ImageDraw.Draw(img)
    k = spec.get("k", 1.0)
    pal = spec["pal"]
    bob, lean = ps["bob"], ps["lean"]
    crouch = ps["crouch"]
    hip = (seat[0], seat[1] + bob) if mounted else (0, -15 * k + bob + crouch)
    sh = (hip[0] + lean, hip[1] - 13 * k)
    head = (sh[0] + 1 * k, sh[1] - 6 * k)
    leg_w = 3.2 * k
    # Cape behind everything.
    if spec.get("cape"):
        flow = 4 * k + abs(ps["step"]) * 3 * k
        _poly(g, [(sh[0] - 3 * k, sh[1]), (sh[0] + 1 * k, sh[1]), (hip[0] - 3 * k, hip[1] + 6 * k),
                  (hip[0] - 5 * k - flow, hip[1] + 8 * k)], spec["cape"])
    # Back arm.
    back_hand = _polar((sh[0] - 1 * k, sh[1] + 1 * k), 9 * k, 90 + ps["back_arm"])
    _line(g, (sh[0] - 1 * k, sh[1] + 1 * k), back_hand, pal[0], 2.6 * k)
    # Legs.
    if mounted:
        _line(g, hip, (hip[0] + 3 * k, hip[1] + 7 * k), pal[0], leg_w)
        _line(g, (hip[0] + 3 * k, hip[1] + 7 * k), (hip[0] + 2 * k, hip[1] + 11 * k), P["ink2"], leg_w)
    else:
        s = ps["step"]
        f_back = (hip[0] - s * 6 * k, 0)
        f_front = (hip[0] + s * 6 * k, -ps["lift"])
        knee_b = ((hip[0] + f_back[0]) / 2 - 1 * k, (hip[1] + f_back[1]) / 2)
        knee_f = ((hip[0] + f_front[0]) / 2 + 1 * k + crouch * 0.3, (hip[1] + f_front[1]) / 2)
        for knee, foot, col in ((knee_b, f_back, P["ink2"]), (knee_f, f_front, P["ink2"])):
            _line(g, hip, knee, pal[0], leg_w)
            _line(g, knee, (foot[0], foot[1] - 2 * k), pal[0] if col is None else P["brown_d"], leg_w)
            _rect(g, foot[0] - 1 * k, foot[1] - 2 * k, foot[0] + 2.5 * k, foot[1], col)
    # Torso: armour with a skirt of plates.
    w = 5.5 * k if not spec.get("belly") else 7 * k
    _poly(g, [(sh[0] - w, sh[1]), (sh[0] + w - 1, sh[1]), (hip[0] + w, hip[1] + 1),
              (hip[0] - w, hip[1] + 1)], pal[1])
    _poly(g, [(hip[0] - w - 1, hip[1] - 1), (hip[0] + w + 1, hip[1] - 1), (hip[0] + w + 2, hip[1] + 5 * k),
              (hip[0] - w - 1, hip[1] + 5 * k)], pal[0])
    _line(g, (sh[0] + w - 2, sh[1] + 1), (hip[0] + w - 1, hip[1] - 1), pal[2], 1)
    _rect(g, hip[0] - w, hip[1] - 2 * k, hip[0] + w, hip[1] - 1 * k, P["gold_d"] if k > 1.05 else P["brown_d"])
    # Shoulder plate.
    _circle(g, sh[0], sh[1] + 1 * k, int(2.5 * k), pal[2])
    draw_head(g, head[0], head[1], k, spec.get("helmet", "cap"), pal, spec.get("beard"))
    # Shield on the front arm for shield bearers.
    hand = _polar((sh[0] + 1 * k, sh[1] + 1 * k), 9 * k, ps["arm"])
    if spec.get("shield"):
        # Carried on the far arm, held before the chest; the sword hand stays free.
        sx, sy = sh[0] + 5 * k, sh[1] + 7 * k
        _rect(g, sx - 2 * k, sy - 7 * k, sx + 3 * k, sy + 7 * k, spec["shield"])
        _rect(g, sx - 1 * k, sy - 6 * k, sx + 2 * k, sy + 6 * k, P["gold_d"])
        _rect(g, sx, sy - 5 * k, sx + 1 * k, sy + 5 * k, spec["shield"])
    draw_weapon(g, spec["weapon"], hand, ps["weapon"], k, pal)
    if spec["weapon"] == "bow" and ps.get("arrow"):
        a0 = _polar(hand, ps["arrow"] * k, ps["weapon"])
        a1 = _polar(a0, 10 * k, ps["weapon"])
        _line(g, a0, a1, P["wood"], 1)
        _poly(g, [_polar(a1, 3 * k, ps["weapon"]), _polar(a1, 2 * k, ps["weapon"] - 90),
                  _polar(a1, 2 * k, ps["weapon"] + 90)], P["steel"])
        _line(g, a0, _polar(a0, 2 * k, ps["weapon"] + 150), P["white"], 1)
    if spec["weapon"] == "twin":
        draw_weapon(g, "sword", back_hand, ps["weapon"] + 40, k, pal)
    # The sword arm in the darker shade so it reads against the chest; a dark rim keeps it apart.
    arm_from = (sh[0] + 1 * k, sh[1] + 1 * k)
    _line(g, arm_from, hand, P["ink"], 2.6 * k + 2)
    _line(g, arm_from, hand, pal[0], 2.6 * k)
    _circle(g, arm_from[0], arm_from[1], int(2.5 * k), pal[2])
    _circle(g, hand[0], hand[1], max(1, int(1.3 * k)), P["skin"])
    return img


# ------------------------------------------------------------------ horse

def draw_horse(img, coat, mane, phase, k=1.0, rear=0, kneel=0.0):
    """A horse facing right, feet on y 0; phase 0..3 walks its legs; rear lifts the forehand;
    kneel (0..1) folds the legs and lowers the body to the ground."""
    g = ImageDraw.Draw(img)
    body_y = -22 * k + kneel * 13 * k
    cx = 0
    rise = rear
    # Legs: pairs swing opposite.
    swing = [math.sin(phase * math.pi / 2 + o) for o in (0, math.pi, math.pi / 2, 3 * math.pi / 2)]
    hips = [(-11 * k, body_y + 4 * k), (-8 * k, body_y + 4 * k), (9 * k, body_y + 4 * k - rise), (12 * k, body_y + 4 * k - rise)]
    dark = tuple(max(0, c - 40) for c in coat[:3]) + (255,)
    for i, (hx, hy) in enumerate(hips):
        col = dark if i in (0, 2) else coat
        if kneel > 0:
            # Folded legs: the knee reaches forward along the ground, the hoof tucked under.
            knee = (hx + 5 * k * kneel, min(-1.5 * k, hy + 6 * k))
            foot = (hx - 2 * k * kneel, -0.0)
            _line(g, (hx, hy), knee, col, 3 * k)
            _line(g, knee, (foot[0], foot[1] - 1.5 * k), col, 2.2 * k)
            _rect(g, foot[0] - 1 * k, foot[1] - 1.5 * k, foot[0] + 1.5 * k, foot[1], P["ink2"])
            continue
        foot = (hx + swing[i] * 5 * k, -max(0, -swing[i]) * 3 * k - (rise if i >= 2 else 0) * 0.6)
        knee = ((hx + foot[0]) / 2 + 1.5 * k * (1 if i >= 2 else -1) * max(0, -swing[i]), (hy + foot[1]) / 2)
        _line(g, (hx, hy), knee, col, 3 * k)
        # The shin stops at the hoof so its round cap never reaches below the ground line.
        _line(g, knee, (foot[0], foot[1] - 1.5 * k), col, 2.2 * k)
        _rect(g, foot[0] - 1 * k, foot[1] - 1.5 * k, foot[0] + 1.5 * k, foot[1], P["ink2"])
    # Body.
    x0, y0 = _pt(cx - 16 * k, body_y - 7 * k - rise / 2)
    x1, y1 = _pt(cx + 15 * k, body_y + 7 * k - rise / 2)
    g.ellipse([x0, y0, x1, y1], fill=coat)
    g.ellipse([x0 + 3 * k, y1 - 5 * k, x1 - 4 * k, y1 - 1], fill=dark)
    # Tail.
    _poly(g, [(-15 * k, body_y - 5 * k), (-21 * k, body_y - 1 * k + phase % 2), (-20 * k, body_y + 10 * k),
              (-16 * k, body_y + 2 * k)], mane)
    # Neck and head.
    nb = (11 * k, body_y - 3 * k - rise)
    nt = (17 * k, body_y - 15 * k - rise)
    _poly(g, [(nb[0] - 5 * k, nb[1]), (nb[0] + 4 * k, nb[1] + 2 * k), (nt[0] + 3 * k, nt[1] + 2 * k), (nt[0] - 2 * k, nt[1] - 1 * k)], coat)
    hx, hy = nt
    _poly(g, [(hx - 2 * k, hy - 3 * k), (hx + 4 * k, hy - 2 * k), (hx + 10 * k, hy + 4 * k), (hx + 8 * k, hy + 6 * k),
              (hx + 1 * k, hy + 4 * k)], coat)
    _rect(g, hx + 2 * k, hy - 1 * k, hx + 2 * k, hy - 1 * k, P["ink"])  # eye
    _poly(g, [(hx - 1 * k, hy - 3 * k), (hx, hy - 7 * k), (hx + 2 * k, hy - 3 * k)], coat)  # ear
    # Mane.
    _poly(g, [(nt[0] - 3 * k, nt[1] - 2 * k), (nt[0] + 1 * k, nt[1] - 3 * k), (nb[0] - 3 * k, nb[1] + 1 * k), (nb[0] - 7 * k, nb[1] - 1 * k)], mane)
    # Saddle cloth and reins.
    _rect(g, -6 * k, body_y - 8 * k - rise / 2, 4 * k, body_y - 1 * k - rise / 2, P["red"])
    _rect(g, -6 * k, body_y - 2 * k - rise / 2, 4 * k, body_y - 1 * k - rise / 2, P["gold"])
    return (-1 * k, body_y - 7 * k - rise / 2)   # the seat


def finish(img):
    return outline(img, P["ink"])


def rotate_about_origin(img, angle, drop=0):
    out = img.rotate(angle, resample=Image.NEAREST, center=ORIGIN, expand=False)
    if drop:
        out2 = Image.new("RGBA", out.size, (0, 0, 0, 0))
        out2.paste(out, (0, drop))
        out = out2
    return out


def flash(img, rgb=(255, 255, 255), amount=0.75):
    return tint(img, rgb, amount)
