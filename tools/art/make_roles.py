#!/usr/bin/python3
"""Builds every role's sprite sheet and sprite data: the hero, the foot soldiers, one boss per level.

Outputs res/images/role/<stem>.png and res/dat/<stem>.jsn with the animations
"stand", "move", "attack_pre", "attack", "hurt" and "die" (all facing right).
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from PIL import Image  # noqa: E402

import figures as F  # noqa: E402
from pix import P, tint  # noqa: E402
from spritedata import SpriteBuilder  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
IMG_DIR = os.path.join(ROOT, "res", "images", "role")
DAT_DIR = os.path.join(ROOT, "res", "dat")

ANIMS = ("stand", "move", "attack_pre", "attack", "hurt", "die")

PAL = {
    "red": (P["red_d"], P["red"], P["red_l"]),
    "blue": (P["blue_d"], P["blue"], P["blue_l"]),
    "jade": (P["jade_d"], P["jade"], P["jade_l"]),
    "black": (P["black"], P["black_l"], P["grey"]),
    "gold": (P["gold_d"], P["gold"], P["gold_l"]),
    "purple": (P["purple_d"], P["purple"], P["purple_l"]),
    "bronze": (P["bronze_d"], P["bronze"], P["bronze_l"]),
    "silver": (P["silver_d"], P["silver"], P["silver_l"]),
    "ruby": (P["ruby_d"], P["ruby"], P["ruby_l"]),
    "brown": (P["brown_d"], P["brown"], P["brown_l"]),
    "white": (P["grey_l"], P["white"], P["white"]),
}
COATS = {
    "white": ((236, 232, 224, 255), (180, 176, 170, 255)),
    "bay": ((150, 92, 52, 255), (60, 36, 24, 255)),
    "black": ((62, 56, 60, 255), (30, 26, 30, 255)),
    "red": ((170, 70, 40, 255), (110, 40, 24, 255)),
    "grey": ((150, 150, 156, 255), (90, 90, 96, 255)),
    "gold": ((206, 164, 90, 255), (246, 236, 200, 255)),
}

POLE = ("spear", "halberd", "guandao", "trident")
SWING = ("sword", "twin", "greatsword", "axe", "hammer", "mace")


def role_poses(weapon):
    P_ = F.pose
    if weapon in POLE:
        stand = [P_(arm=60, weapon=-80), P_(arm=62, weapon=-78, bob=1)]
        pre = [P_(arm=100, weapon=-40, lean=-1), P_(arm=130, weapon=-15, lean=-2, crouch=1)]
        atk = [P_(arm=5, weapon=-2, lean=3, step=0.5), P_(arm=0, weapon=0, lean=4, step=0.6),
               P_(arm=30, weapon=-40, lean=1, step=0.2)]
    elif weapon == "bow":
        stand = [P_(arm=50, weapon=-40), P_(arm=52, weapon=-38, bob=1)]
        pre = [P_(arm=10, weapon=-10, back_arm=60), P_(arm=0, weapon=0, back_arm=90)]
        atk = [P_(arm=0, weapon=0, back_arm=40, lean=1, arrow=8), P_(arm=0, weapon=-2, back_arm=20, lean=1, arrow=26),
               P_(arm=30, weapon=-30, lean=0)]
    elif weapon == "fan":
        stand = [P_(arm=60, weapon=-40), P_(arm=58, weapon=-50, bob=1)]
        pre = [P_(arm=-40, weapon=-90, lean=-1), P_(arm=-70, weapon=-110, lean=-2)]
        atk = [P_(arm=0, weapon=0, lean=3, step=0.4), P_(arm=20, weapon=20, lean=3, step=0.4),
               P_(arm=50, weapon=-30, lean=1)]
    else:
        stand = [P_(arm=50, weapon=-55), P_(arm=52, weapon=-52, bob=1)]
        pre = [P_(arm=-60, weapon=-110, lean=-1), P_(arm=-100, weapon=-150, lean=-2, crouch=1)]
        atk = [P_(arm=10, weapon=20, lean=3, step=0.5), P_(arm=40, weapon=60, lean=4, step=0.6),
               P_(arm=55, weapon=-20, lean=1, step=0.2)]
    walk = [P_(**{**stand[0], "step": s, "bob": b, "lift": l})
            for s, b, l in ((0.8, 0, 0), (0.0, -1, 2), (-0.8, 0, 0), (0.0, -1, 2))]
    hurt = [P_(**{**stand[0], "lean": -4, "bob": 1}), P_(**{**stand[0], "lean": -3, "step": -0.3}),
            P_(**{**stand[0], "lean": -1})]
    die = [P_(**{**stand[0], "lean": -4, "crouch": 2})]
    return dict(stand=stand, move=walk, attack_pre=pre, attack=atk, hurt=hurt, die=die)


def render(spec, ps, phase=0):
    img = Image.new("RGBA", F.CANVAS, (0, 0, 0, 0))
    if spec.get("horse"):
        coat, mane = COATS[spec["horse"]]
        hk = spec.get("k", 1.0) * 0.95
        seat = F.draw_horse(img, coat, mane, phase, hk, rear=ps.get("rear", 0))
        F.draw_humanoid(spec, ps, img, mounted=True, seat=seat)
    else:
        F.draw_humanoid(spec, ps, img)
    return F.finish(img)


BIG_ORIGIN = (F.ORIGIN[0] + 64, F.ORIGIN[1] + 56)


def fall(img, angle):
    """The figure tipped backwards about its feet, on a larger canvas so nothing is cut off,
    raised so that no pixel sinks below the ground line."""
    big = Image.new("RGBA", (img.width + 128, img.height + 112), (0, 0, 0, 0))
    big.paste(img, (64, 56))
    if angle:
        big = big.rotate(angle, resample=Image.NEAREST, center=BIG_ORIGIN, expand=False)
    bottom = big.getchannel("A").getbbox()[3]
    sink = bottom - (BIG_ORIGIN[1] + 1)
    if sink > 0:
        raised = Image.new("RGBA", big.size, (0, 0, 0, 0))
        raised.paste(big, (0, -sink))
        big = raised
    return big


def mounted_falls(spec, ps):
    """A rider's death: thrown backwards out of the saddle while the horse sinks to its knees;
    he ends lying behind it.  Frames on the large canvas of `fall`."""
    coat, mane = COATS[spec["horse"]]
    hk = spec.get("k", 1.0) * 0.95
    frames = []
    for stage, (kneel, tilt) in enumerate(((0.0, 0), (0.0, 35), (0.5, 70), (1.0, 90))):
        horse = Image.new("RGBA", F.CANVAS, (0, 0, 0, 0))
        seat = F.draw_horse(horse, coat, mane, 0, hk, kneel=kneel)
        horse = F.finish(horse)
        rider = Image.new("RGBA", F.CANVAS, (0, 0, 0, 0))
        if stage < 3:
            F.draw_humanoid(spec, ps, rider, mounted=True, seat=seat)
            rider = F.finish(rider)
            pivot = (F.ORIGIN[0] + seat[0], F.ORIGIN[1] + seat[1])
            if tilt:
                rider = rider.rotate(tilt, resample=Image.NEAREST, center=pivot)
            shift = (-int(stage * 6 * hk), int(stage * 8 * hk))
        else:
            # On the ground behind the horse.
            F.draw_humanoid(spec, ps, rider)
            rider = F.finish(rider)
            rider = rider.rotate(90, resample=Image.NEAREST, center=F.ORIGIN)
            shift = (-int(20 * hk), -3)
        big = Image.new("RGBA", (F.CANVAS[0] + 128, F.CANVAS[1] + 112), (0, 0, 0, 0))
        # In the saddle the rider is in front of the horse; once thrown he falls behind it.
        layers = [(horse, (64, 56)), (rider, (64 + shift[0], 56 + shift[1]))]
        if stage >= 2:
            layers.reverse()
        for pic, at in layers:
            big.alpha_composite(pic, at)
        if stage == 3:
            big = tint(big, (70, 60, 60), 0.35)
        bottom = big.getchannel("A").getbbox()[3]
        sink = bottom - (BIG_ORIGIN[1] + 1)
        if sink > 0:
            raised = Image.new("RGBA", big.size, (0, 0, 0, 0))
            raised.paste(big, (0, -sink))
            big = raised
        frames.append(big)
    return frames


def build_role(stem, spec):
    poses = role_poses(spec["weapon"])
    sb = SpriteBuilder(f"res/images/role/{stem}.png", sheet_width=512)
    o = F.ORIGIN
    ids = {}
    ids["stand"] = [sb.add_frame(render(spec, p), o, "stand") for p in poses["stand"]]
    ids["move"] = [sb.add_frame(render(spec, p, phase=i), o, "move") for i, p in enumerate(poses["move"])]
    ids["attack_pre"] = [sb.add_frame(render(spec, p), o, "attack_pre") for p in poses["attack_pre"]]
    ids["attack"] = [sb.add_frame(render(spec, p), o, "attack") for p in poses["attack"]]
    hurt = [render(spec, p) for p in poses["hurt"]]
    hurt[0] = tint(hurt[0], (255, 255, 255), 0.7)
    ids["hurt"] = [sb.add_frame(h, o, "hurt") for h in hurt]
    if spec.get("horse"):
        falls = mounted_falls(spec, poses["die"][0])
    else:
        base = render(spec, poses["die"][0])
        falls = [fall(base, 0), fall(base, 30), fall(base, 62), tint(fall(base, 90), (70, 60, 60), 0.35)]
    ids["die"] = [sb.add_frame(f, BIG_ORIGIN, "die") for f in falls]
    ticks = dict(stand=[9, 9], move=[4, 4, 4, 4], attack_pre=[4, 5], attack=[2, 4, 6], hurt=[3, 4, 5],
                 die=[3, 3, 4, 14])
    for name in ANIMS:
        steps = [(fid, t) for fid, t in zip(ids[name], ticks[name])]
        if name == "hurt":
            steps = [(fid, t, dx) for (fid, t), dx in zip(steps, (-3, -2, -1))]
        sb.add_anim(name, steps)
    sheet = sb.save(os.path.join(IMG_DIR, f"{stem}.png"), os.path.join(DAT_DIR, f"{stem}.jsn"))
    return sheet


HERO = dict(k=1.1, pal=(P["blue_d"], P["silver"], P["silver_l"]), helmet="plume", weapon="spear", cape=P["red"], horse="white")

SOLDIERS = {
    "sprite_soldier_spear": dict(k=1.0, pal=PAL["red"], helmet="cap", weapon="spear"),
    "sprite_soldier_sword": dict(k=1.0, pal=PAL["blue"], helmet="helm", weapon="sword", shield=P["wood"]),
    "sprite_soldier_archer": dict(k=1.0, pal=PAL["jade"], helmet="hood", weapon="bow"),
    "sprite_soldier_axe": dict(k=1.05, pal=PAL["black"], helmet="helm", weapon="axe", belly=True, beard="short"),
    "sprite_soldier_halberd": dict(k=1.0, pal=PAL["bronze"], helmet="helm", weapon="halberd"),
    "sprite_soldier_rider": dict(k=0.95, pal=PAL["brown"], helmet="cap", weapon="spear", horse="bay"),
}

# One general per level: palette, helmet, weapon, beard, cape, horse (or "-").
BOSS_TABLE = """
red     plume   guandao     long   red_d    -
blue    helm    greatsword  short  blue_d   -
jade    topknot twin        -      jade_d   -
black   horn    axe         short  red_d    -
bronze  plume   halberd     -      gold_d   bay
purple  hood    fan         long   purple_d -
gold    crown   mace        short  red      -
silver  feather trident     -      blue_d   -
ruby    mask    twin        -      black    -
brown   horn    hammer      red    brown_d  -
red     feather halberd     long   gold     red
blue    plume   spear       -      silver_d white
black   mask    greatsword  -      red_d    black
jade    crown   guandao     long   gold_d   -
gold    plume   axe         red    red_d    -
purple  topknot twin        short  black    grey
silver  helm    mace        long   blue     -
bronze  mask    trident     -      red      -
ruby    feather spear       short  gold     bay
brown   crown   fan         long   jade_d   -
white   plume   guandao     long   red      red
black   horn    hammer      red    purple_d -
red     mask    halberd     -      black    black
blue    feather twin        long   gold     -
gold    helm    greatsword  short  ruby     gold
jade    feather guandao     long   red_d    white
purple  crown   trident     red    gold     black
"""


# A title for each general, in level order (a suggestion for the level table's boss_name).
BOSS_NAMES = ["赤面刀王", "蓝甲剑客", "青衣双剑", "黑角斧魔", "铜甲骑将", "紫袍军师", "金冠锤王",
              "银羽叉将", "鬼面双刀", "牛角锤霸", "羽冠戟将", "白马枪王", "鬼面骑将", "青龙刀王",
              "金盔斧将", "灰马双剑", "银盔锤将", "铜面叉将", "红羽枪将", "王冠扇师", "白袍刀圣",
              "黑角锤魔", "鬼面戟王", "蓝羽双刀", "金甲剑王", "翠羽刀神", "紫冠叉皇"]


def boss_specs():
    out = {}
    for i, line in enumerate(l for l in BOSS_TABLE.strip().splitlines() if l.strip()):
        pal, helmet, weapon, beard, cape, horse = line.split()
        out[f"sprite_boss_{i + 1:02d}"] = dict(
            k=1.2 + 0.01 * i, pal=PAL[pal], helmet=helmet, weapon=weapon,
            beard=None if beard == "-" else beard, cape=P[cape],
            horse=None if horse == "-" else horse, belly=weapon in ("hammer", "axe"))
    return out


def all_roles():
    roles = {"sprite_hero": HERO}
    roles.update(SOLDIERS)
    roles.update(boss_specs())
    return roles


def main():
    os.makedirs(IMG_DIR, exist_ok=True)
    roles = all_roles()
    for stem, spec in roles.items():
        build_role(stem, spec)
    # Role records for these sprites (the role table's form: the sprite data stem), keyed by a role id.
    records = {}
    for stem in roles:
        rid = stem[len("sprite_"):]
        records[rid] = {"sprite": stem}
        if rid.startswith("boss_"):
            records[rid]["name"] = BOSS_NAMES[int(rid[5:]) - 1]
    with open(os.path.join(os.path.dirname(__file__), "roles.json"), "w", encoding="utf-8", newline="\n") as f:
        json.dump(records, f, ensure_ascii=False, indent=1)
        f.write("\n")
    print(f"{len(roles)} roles: " + ", ".join(roles))


if __name__ == "__main__":
    main()
