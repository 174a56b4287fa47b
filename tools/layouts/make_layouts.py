#!/usr/bin/python3
"""Writes the screen layouts res/*.tui (all but the two message boxes, which are hand-written).

The screen is 320 units wide and 480 to 640 high, so every layout hangs its pieces from the
screen's edges or from its centre line instead of fixed heights:

  - a "group" without a box is a pin: its origin is exactly where its `pos` puts it, and its
    children are placed around that point (reference 1 there means x right, y down from the pin);
  - `mid` is the lower half of the screen: a child at [x, y, 1] in it sits y below the centre line.

Label captions are looked up by their full id in the string files, so each caption label here has
its Chinese text in res/lang/lang_zh.jsn under "<file>.root.<ids...>" as well.

Run from anywhere: tools/layouts/make_layouts.py
"""
import json
import os

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RES = os.path.join(ROOT, "res")
FONT = "font/IPix.ttf"

INK = [58, 36, 22, 255]        # dark brown text on paper
WHITE = [255, 255, 255, 255]
GOLD = [255, 214, 96, 255]
GREY = [200, 200, 200, 255]
RED_INK = [150, 30, 24, 255]


# ---- element builders ----

def root(children, box=(100, 100, 1)):
    return {"type": "group", "id": "root", "pos": [0, 0, 0], "boxsize": list(box), "children": children}


def group(id_, pos, children=None, box=None, **kw):
    e = {"type": "group", "id": id_, "pos": list(pos)}
    if box:
        e["boxsize"] = list(box)
    if children:
        e["children"] = children
    e.update(kw)
    return e


def pin(id_, pos, children=None, **kw):
    """A group without a box: its origin is the point `pos` names."""
    return group(id_, pos, children, **kw)


def mid(children):
    """The lower half of the screen; children at [x, y, 1] sit y below the centre line."""
    return group("layerMid", [0, 0, 0], children, box=(100, 50, 1))


def rect(id_, pos, box, color, **kw):
    e = {"type": "rect", "id": id_, "pos": list(pos), "boxsize": list(box), "color": list(color)}
    e.update(kw)
    return e


def sprite(id_, image, pos, anchor=(0.5, 0.5), **kw):
    e = {"type": "sprite", "id": id_, "image": image, "pos": list(pos), "anchor": list(anchor)}
    e.update(kw)
    return e


def panel(id_, image, pos, box, anchor=(0.5, 0.5), size=(30, 30), **kw):
    e = {"type": "scale9sprite", "id": id_, "image": ["", "images/" + image], "imagesize": list(size),
         "pos": list(pos), "boxsize": list(box), "anchor": list(anchor),
         "insetleft": 0, "insetright": 0, "insettop": 0, "insetbottom": 0}
    e.update(kw)
    return e


def label(id_, text, pos, box=(0, 0, 0), size=16, color=INK, anchor=(0.5, 0.5), halign=1, **kw):
    e = {"type": "label", "id": id_, "text": text, "font": FONT, "fontsize": size, "color": list(color),
         "pos": list(pos), "boxsize": list(box), "anchor": list(anchor), "halign": halign}
    e.update(kw)
    return e


def bmf(id_, text, pos, font="font/bmf_gold.fnt", anchor=(0.5, 0.5)):
    return {"type": "labelbmf", "id": id_, "text": text, "font": font, "pos": list(pos), "anchor": list(anchor)}


def button(id_, image, pos, children=None, over=True, **kw):
    e = {"type": "button", "id": id_, "pos": list(pos), "imagedefault": ["", "images/" + image + ".png"],
         "imageover": ["", "images/" + image + "_over.png"] if over else ""}
    if children:
        e["children"] = children
    e.update(kw)
    return e


def caption(text, w, h, size=16, color=WHITE, dy=0):
    """A caption centred on a w x h button (children are placed in the button's own box)."""
    return label("lblCaption", text, [w / 2, h / 2 + dy, 0], [w, h, 0], size=size, color=color, stroke=True)


def caption_button(id_, image, pos, text, w, h, size=16):
    return button(id_, image, pos, [caption(text, w, h, size)])


# Every caption label (full id -> Chinese text) the layouts carry; checked against lang_zh.jsn.
CAPTIONS = {}


def full_ids(name, e, prefix):
    """Collects the full ids of the labels of one layout tree with their file texts."""
    fid = e.get("id", "unknow")
    here = prefix + [fid]
    if e.get("type") == "label":
        CAPTIONS[name + "." + ".".join(here)] = e.get("text", "")
    for c in e.get("children", []) if e.get("type") in ("group", "sprite", "button") else []:
        full_ids(name, c, [] if c.get("id") == "root" else here)


# ---- the layouts ----

def scn_splash():
    return root([
        rect("bg", [0, 0, 0], [100, 100, 1], [248, 240, 222]),
        # The first icon pops up first, on the left; the second one ends the splash.
        sprite("sprIcon2", "images/logo_icon1.png", [32.5, 56, 4], scale=[2, 2]),
        sprite("sprIcon", "images/logo_icon2.png", [67.5, 56, 4], scale=[2, 2]),
        bmf("lblMaker", "THISTLECOMB", [50, 42, 4]),
    ])


def scn_level_transit():
    return root([
        rect("bg", [0, 0, 0], [100, 100, 1], [36, 28, 24]),
        pin("layerCenter", [50, 55, 4], [
            # The transit resizes the panel every frame and keeps it centred on this pin.
            panel("pnl", "pnl_paper.png", [-130, -60, 0], [260, 120, 0], anchor=(0, 0)),
            label("lblCaption", "第{1}关", [0, 0, 1], [240, 40, 0], size=32, color=INK),
        ]),
    ])


def scn_mainmenu():
    # Four icons 72 apart around the centre line; each caption (64 wide) stays on the screen.
    icons = [("btnSettings", "btn_settings", "设置"), ("btnAchievement", "btn_achievement", "成就"),
             ("btnIdiombook", "btn_book", "成语本"), ("btnPolicy", "btn_policy", "隐私")]
    row = [button(i, img, [-108 + 72 * k, 84, 0], [label("lblCaption", cap, [16, -10, 0], [64, 18, 0], size=16,
                                                           color=WHITE, stroke=True)])
           for k, (i, img, cap) in enumerate(icons)]
    social = ["btnWebsite", "btnSina", "btnWechat", "btnFacebook", "btnTwitter", "btnEmail"]
    images = ["btn_website", "btn_sina", "btn_wechat", "btn_facebook", "btn_twitter", "btn_email"]
    return root([
        pin("layerBG", [0, 0, 1]),
        # Pins on the centre line, at the top and at the bottom edge, keep the title and the buttons
        # centred on wider screens.
        pin("layerTopCentre", [50, 100, 4], [
            # Petals drift down over the backdrop (an "ap" element emits the particle type its id
            # names, its tag particles a second).
            pin("apPetal", [0, -8, 1], tag=4),
            # The title scroll (261 x 111 as shown) fits between the energy meter and the hero's
            # bubble even on the shortest screen.
            pin("layerTitle", [0, 95, 1]),
        ]),
        mid([pin("layerRole", [92, 8, 1])]),
        panel("pnlEnergy", "pnl_dark.png", [6, 4, 1], [160, 34, 0], anchor=(0, 1), alpha=0.8),
        pin("layerEnergy", [26, 21, 1], [
            label("lblTimeleft", "30m", [84, 0, 1], [64, 20, 0], size=16, color=WHITE, anchor=(0, 0.5),
                  halign=0, stroke=True),
        ]),
        label("lblVer", "v{1}", [8, 16, 2], [120, 18, 0], size=16, color=WHITE, anchor=(1, 0.5), halign=2,
              stroke=True),
        pin("layerBottomCentre", [50, 0, 4], [button("btnStart", "btn_start", [0, 146, 0])] + row +
            [button(i, img, [-120 + 48 * k, 26, 0]) for k, (i, img) in enumerate(zip(social, images))]),
    ])


def scn_game():
    return root([
        pin("layerBG", [0, 0, 1]),
        mid([
            pin("layerRole", [80, 8, 1]),
            pin("layerOpponent", [200, 8, 1]),
            # The question sits in the middle of the ground below the hearts (which end 37 below the
            # centre line): 196 units from the timer bar to the third row of options.
            group("layerQuizArea", [0, 0, 0], [
                pin("layerQuiz", [50, 50, 4], [
                    pin("layerTimeProgress", [0, -92, 1], [
                        sprite("sprBG", "images/bar_timer_bg.png", [0, 0, 1]),
                        sprite("sprBar", "images/bar_timer.png", [0, 0, 1]),
                    ]),
                    # Cells hang down from the row's pin: the row spans -78 to -38.
                    pin("layerIdiom", [0, -78, 1]),
                    button("btnErase", "btn_erase", [136, -58, 1]),
                    # Three rows of options (43 apart, 40 high) end at 98.
                    pin("layerOption", [0, 33, 1]),
                ]),
            ], box=(0, 40, 2)),
        ]),
        button("btnSettings", "btn_settings", [24, 24, 2]),
    ])


def scn_achievement():
    return root([
        pin("layerBG", [0, 0, 1]),
        mid([pin("layerListCentre", [50, 100, 4], [pin("layerList", [0, 24, 1])])]),
        panel("pnlHeader", "pnl_wood.png", [0, 0, 1], [100, 48, 3], anchor=(0, 1)),
        pin("layerTitleCentre", [50, 100, 4], [
            label("lblTitle", "成就", [0, 24, 1], [160, 36, 0], size=32, color=INK),
        ]),
        button("btnQuit", "btn_back", [26, 24, 1]),
    ])

# The book's pinyin keys: three rows of letters over a row of clear and done, at the bottom.
BOOK_KEY_ROWS = ["q w e r t y u i o p", "a s d f g h j k l", "z x c v b n m"]


def book_keys():
    keys = []
    for r, row in enumerate(BOOK_KEY_ROWS):
        names = row.split()
        y = 116 - 32 * r
        x0 = 160 - 16 * (len(names) - 1) if r < 2 else 48  # the last row leaves room for delete
        for k, name in enumerate(names):
            kid = [label("lblKey", name, [16, 16, 0], [32, 32, 0], size=16, color=INK)]
            keys.append(button("key_" + name, "btn_option", [x0 + 32 * k, y, 0], kid))
    keys.append(caption_button("btnKeyBack", "btn_small_grey", [286, 52, 0], "删除", 64, 28, size=12))
    keys.append(caption_button("btnKeyClear", "btn_small_grey", [96, 18, 0], "清空", 64, 28, size=12))
    keys.append(caption_button("btnKeyDone", "btn_small_green", [224, 18, 0], "完成", 64, 28, size=12))
    return keys


def scn_idiombook():
    return root([
        pin("layerBG", [0, 0, 1]),
        panel("pnlHeader", "pnl_wood.png", [0, 0, 1], [100, 48, 3], anchor=(0, 1)),
        rect("bgKeys", [0, 0, 0], [100, 136, 3], [62, 48, 40]),
        button("btnQuit", "btn_back", [26, 24, 1]),
        # A column 320 wide and as high as the screen; the scene centres it on wider screens.
        group("layerColumn", [0, 0, 0], [
            # The list's layer is on the centre line; the scene sizes and places it under the search row.
            mid([pin("layerList", [160, 0, 1])]),
            label("lblTitle", "成语本", [160, 24, 1], [160, 36, 0], size=32, color=INK),
            label("lblCount", "{1}个", [308, 24, 1], [64, 18, 0], size=12, color=INK, anchor=(1, 0.5),
                  halign=2),
            # The search row: the field (typed characters or pinyin initials) and the two orders.
            panel("pnlSearch", "pnl_option.png", [8, 58, 1], [164, 30, 0], anchor=(0, 0.5), size=(24, 24)),
            {"type": "inputtext", "id": "txtSearch", "text": "", "font": FONT, "fontsize": 16,
             "color": INK, "pos": [14, 72, 1], "boxsize": [152, 26, 0], "halign": 0},
            label("lblHint", "汉字或拼音首字母", [16, 58, 1], [150, 18, 0], size=12, color=[150, 124, 96, 255],
                  anchor=(0, 0.5), halign=0),
            # Each order has a grey button and a green one in one place; the chosen order shows green.
            caption_button("btnSortRecent", "btn_small_grey", [210, 58, 1], "最近", 64, 28),
            caption_button("btnSortRecentOn", "btn_small_green", [210, 58, 1], "最近", 64, 28),
            caption_button("btnSortMistakes", "btn_small_grey", [278, 58, 1], "错题", 64, 28),
            caption_button("btnSortMistakesOn", "btn_small_green", [278, 58, 1], "错题", 64, 28),
            label("lblEmpty", "还没有遇到过成语", [160, 160, 1], [280, 20, 0], size=16, color=WHITE, stroke=True),
            pin("layerKeys", [0, 0, 0], book_keys()),
        ], box=(320, 100, 4)),
        # The card of one idiom, over a dimmed screen; hidden until an idiom is tapped.
        group("layerCard", [0, 0, 0], [
            rect("bgDim", [0, 0, 0], [100, 100, 1], [0, 0, 0], alpha=0.6, touchable=True),
            pin("layerCenter", [50, 50, 4], [
                panel("pnl", "pnl_paper.png", [0, 0, 1], [296, 320, 0]),
                button("btnCardClose", "btn_close", [130, -142, 1]),
                label("lblWord", " ", [0, -120, 1], [260, 36, 0], size=32, color=INK),
                label("lblReading", " ", [0, -88, 1], [260, 20, 0], size=16, color=INK),
                label("lblMark", " ", [0, -66, 1], [260, 16, 0], size=12, color=RED_INK),
                label("lblMeaning", " ", [-132, -54, 1], [264, 100, 0], size=12, color=INK, anchor=(0, 1),
                      halign=0, wrap=True),
                label("lblGloss", " ", [-132, 46, 1], [264, 28, 0], size=12, color=[110, 80, 56, 255],
                      anchor=(0, 1), halign=0, wrap=True),
                label("lblSayings", " ", [-132, 74, 1], [264, 48, 0], size=12, color=INK, anchor=(0, 1),
                      halign=0, wrap=True),
                button("btnVoice", "btn_voice", [-116, 136, 1]),
                label("lblStats", " ", [16, 136, 1], [220, 18, 0], size=12, color=INK),
            ]),
        ], box=(100, 100, 1)),
    ])


def ui_idiombook_item():
    return root([
        panel("pnl", "pnl_paper.png", [50, 50, 4], [304, 58, 0], touchable=True),
        label("lblWord", " ", [12, 40, 0], [104, 24, 0], size=20, color=INK, anchor=(0, 0.5), halign=0),
        label("lblReading", " ", [120, 40, 0], [120, 16, 0], size=12, color=[110, 80, 56, 255], anchor=(0, 0.5),
              halign=0),
        label("lblMark", " ", [294, 40, 0], [64, 16, 0], size=12, color=RED_INK, anchor=(1, 0.5), halign=2),
        label("lblMeaning", " ", [12, 16, 0], [220, 16, 0], size=12, color=INK, anchor=(0, 0.5), halign=0),
        label("lblStats", " ", [294, 16, 0], [64, 16, 0], size=12, color=INK, anchor=(1, 0.5), halign=2),
    ], box=(304, 62, 0))


def ui_achievement_item():
    return root([
        panel("pnl", "pnl_paper.png", [50, 50, 4], [304, 92, 0]),
        pin("layerIcon", [42, 50, 0]),
        label("lblName", " ", [80, 72, 0], [216, 20, 0], size=16, color=INK, anchor=(0, 0.5), halign=0),
        label("lblDesc", " ", [80, 48, 0], [216, 20, 0], size=12, color=[110, 80, 56, 255], anchor=(0, 0.5),
              halign=0),
        pin("layerPb", [162, 22, 0], [
            sprite("sprBG", "images/bar_progress_bg.png", [0, 0, 1]),
            sprite("sprBar", "images/bar_progress.png", [0, 0, 1]),
            label("lblCaption", "0%", [88, 0, 1], [48, 18, 0], size=12, color=INK, anchor=(0, 0.5), halign=0),
        ]),
    ])


def obj_achievement_tip():
    return {"type": "group", "id": "root", "children": [
        panel("pnl", "pnl_red.png", [0, 0, 1], [248, 60, 0]),
        pin("layerIcon", [-90, 0, 1], scale=[0.75, 0.75]),
        label("lblTitle", "成就达成", [-56, -12, 1], [168, 18, 0], size=12, color=GOLD, anchor=(0, 0.5), halign=0),
        label("lblName", " ", [-56, 10, 1], [168, 20, 0], size=16, color=WHITE, anchor=(0, 0.5), halign=0,
              stroke=True),
    ]}


def audio_switch(id_, image, pos, off):
    kids = [sprite("sprOff", "images/icon_off.png", [16, 16, 0])] if off else None
    return button(id_, image, pos, kids)


# The learning switches, two to a row under the audio switches: (id suffix, caption). Each button's
# caption shows the setting's value; a tap steps to the next value.
LEARN_SWITCHES = [("Card", "答案卡"), ("Review", "错题复习"), ("Timer", "答题时间"), ("BigText", "大字"),
                  ("ColourBlind", "色弱友好"), ("Voice", "朗读")]


def learn_switches(top, step):
    out = []
    for i, (key, text) in enumerate(LEARN_SWITCHES):
        # Columns of label (four characters) and button with 6 units between them, clear of the
        # panel's border on both sides.
        x, y = (-127 if i % 2 == 0 else 9), top + step * (i // 2)
        out.append(label("lblLearn" + key, text, [x, y, 1], [52, 20, 0], size=12, anchor=(0, 0.5), halign=0))
        out.append(button("btnLearn" + key, "btn_small_green", [x + 86, y, 1], [caption("-", 64, 28, size=12)]))
    return out


def pop_settings():
    # 400 high: it fits the shortest screen (480) with a margin.
    return root([
        pin("layerCenter", [50, 50, 4], [
            panel("pnl", "pnl_paper.png", [0, 0, 1], [284, 400, 0]),
            label("lblTitle", "设置", [0, -170, 1], [200, 36, 0], size=32),
            button("btnClose", "btn_close", [124, -182, 1]),
            label("lblMusic", "音乐", [-96, -120, 1], [120, 20, 0], anchor=(0, 0.5), halign=0),
            # Only one of each pair shows: the "off" button while the switch is on.
            audio_switch("btnBGMOff", "btn_music", [72, -120, 1], False),
            audio_switch("btnBGMOn", "btn_music", [72, -120, 1], True),
            label("lblSound", "音效", [-96, -78, 1], [120, 20, 0], anchor=(0, 0.5), halign=0),
            audio_switch("btnSFXOff", "btn_sound", [72, -78, 1], False),
            audio_switch("btnSFXOn", "btn_sound", [72, -78, 1], True),
            *learn_switches(-36, 36),
            caption_button("btnRestart", "btn_red", [0, 88, 1], "重置游戏", 96, 34),
            caption_button("btnConsole", "btn_small_grey", [0, 132, 1], "控制台", 64, 28),
            label("lblVer", "版本 {1}", [0, 172, 1], [200, 18, 0], size=12, color=[120, 92, 66, 255]),
        ]),
    ])


def pop_policy():
    return root([
        pin("layerCenter", [50, 50, 4], [
            panel("pnl", "pnl_paper.png", [0, 0, 1], [284, 360, 0]),
            label("lblTitle", "用户协议与隐私政策", [0, -150, 1], [260, 24, 0], size=16, color=RED_INK),
            label("lblBody", "欢迎来到成语大作战！", [0, -76, 1], [248, 120, 0], size=16, wrap=True, halign=0),
            caption_button("btnPrivacy", "btn_blue", [-56, 30, 1], "隐私政策", 96, 34),
            caption_button("btnPotocol", "btn_blue", [56, 30, 1], "用户协议", 96, 34),
            label("lblHint", "点击“同意”即表示您已阅读并同意以上条款", [0, 76, 1], [248, 40, 0], size=12,
                  wrap=True),
            caption_button("btnNo", "btn_small_grey", [-64, 136, 1], "不同意", 64, 28),
            caption_button("btnYes", "btn_green", [48, 136, 1], "同意", 96, 34),
        ]),
    ])


def pop_defeat():
    return root([
        pin("layerCenter", [50, 50, 4], [
            panel("pnl", "pnl_paper.png", [0, 0, 1], [280, 380, 0]),
            label("lblTitle", "兵败", [0, -162, 1], [200, 36, 0], size=32, color=RED_INK),
            # The summary list is 240 by 240, centred on layerMain.
            panel("pnlList", "pnl_option.png", [0, -20, 1], [252, 248, 0], size=(24, 24)),
            pin("layerMain", [0, -20, 1]),
            # One above the other, so that the way back stays centred once the revival is used.
            caption_button("btnRevival", "btn_gold", [0, 124, 1], "看广告复活", 96, 34),
            caption_button("btnBack", "btn_blue", [0, 164, 1], "返回主页", 96, 34),
        ]),
    ])


def result_row(color):
    return root([
        label("lblText", " ", [4, 10, 0], [236, 20, 0], size=12, color=color, anchor=(0, 0.5), halign=0),
    ], box=(240, 20, 0))


def ui_letter():
    return root([
        sprite("sprCell", "images/cell_letter.png", [0, 0, 0], anchor=(0, 0), scale=[1.25, 1.25]),
        # 26 keeps the glyph inside the cell's red guide square (32.5 units across).
        label("lblLetter", " ", [20, 20, 0], [0, 0, 0], size=26, color=INK),
        sprite("sprWrong", "images/spr_wrong.png", [34, 34, 0], scale=[1.3, 1.3]),
        # The colour-blind setting marks a right character too, with a shape unlike the cross.
        sprite("sprRight", "images/spr_right.png", [34, 34, 0], scale=[1.3, 1.3]),
    ], box=(40, 40, 0))


def ui_option():
    return {"type": "group", "id": "root", "children": [
        # The option sizes the panel to its character and scales the button over it; these are
        # the sizes for one character.
        panel("pnl", "pnl_option.png", [-24, 22, 1], [48, 40, 0], anchor=(0, 0), size=(24, 24)),
        button("btnOption", "btn_option", [0, 2, 1], scale=[1.5, 1.25]),
        # The look-alike characters the player must tell apart: as large as a 48-unit button holds.
        label("lblOption", " ", [0, 0, 1], [0, 0, 0], size=24, color=INK),
    ]}


def ui_rolename():
    return {"type": "group", "id": "root", "children": [
        panel("pnlName", "pnl_name.png", [0, 0, 1], [92, 20, 0], size=(24, 16)),
        label("lblRoleName", " ", [0, 0, 1], [120, 18, 0], size=16, color=WHITE, stroke=True),
    ]}


# The console keyboard: five rows of ten 32-unit slots at the bottom of the screen.
KEY_ROWS = [
    "1 2 3 4 5 6 7 8 9 0",
    "q w e r t y u i o p",
    "a s d f g h j k l colon",
    "shift z x c v b n m slash backspace",
    "history backslant sub comma dot space:2 at enter:2",
]
KEY_CAPS = {"colon": ":", "slash": "\\", "backslant": "/", "sub": "-", "comma": ",", "dot": ".", "at": "@",
            "space": "空格", "enter": "回车", "shift": "⇧", "backspace": "←", "history": "↑"}


def console_keys():
    keys = []
    upper = []
    for r, row in enumerate(KEY_ROWS):
        y = 18 + 32 * (len(KEY_ROWS) - 1 - r)  # from the bottom edge, upwards
        slot = 0
        for item in row.split():
            name, _, span = item.partition(":")
            span = int(span or 1)
            x = 32 * slot + 16 * span
            slot += span
            cap = KEY_CAPS.get(name, name)
            if span == 1:
                img, w, h, color = "btn_option", 32, 32, INK
            else:
                img, w, h, color = ("btn_small_green" if name == "enter" else "btn_small_grey"), 64, 28, WHITE
            kid = [label("lblKey", cap, [w / 2, h / 2, 0], [w, h, 0], size=16 if len(cap) == 1 else 12,
                         color=color, stroke=(color == WHITE))]
            id_ = "btnHistory" if name == "history" else "btn_" + name
            keys.append(button(id_, img, [x, y, 0], kid))
            if len(name) == 1 and name.isalpha():
                ucap = [label("lblKey", name.upper(), [w / 2, h / 2, 0], [w, h, 0], size=16, color=color)]
                upper.append(button("btn_u_" + name, img, [x, y, 0], ucap))
    return keys + upper


def pop_console():
    return root([
        panel("pnlOutput", "pnl_dark.png", [0, 0, 0], [0, 0, 2], anchor=(0, 0), alpha=0.9),
        rect("bgKeys", [0, 0, 0], [100, 170, 3], [62, 48, 40]),
        pin("layerOutput", [150, 0, 1]),
        button("btnClose", "btn_close", [18, 18, 2]),
        pin("layerKeys", [0, 0, 0], console_keys()),
    ])


LAYOUTS = {
    "scn_splash": scn_splash,
    "scn_level_transit": scn_level_transit,
    "scn_mainmenu": scn_mainmenu,
    "scn_game": scn_game,
    "scn_achievement": scn_achievement,
    "scn_idiombook": scn_idiombook,
    "ui_idiombook_item": ui_idiombook_item,
    "pop_settings": pop_settings,
    "pop_policy": pop_policy,
    "pop_defeat": pop_defeat,
    "pop_console": pop_console,
    "ui_letter": ui_letter,
    "ui_option": ui_option,
    "ui_rolename": ui_rolename,
    "ui_achievement_item": ui_achievement_item,
    "ui_defeat_result_title": lambda: result_row(RED_INK),
    "ui_defeat_result_item": lambda: result_row(INK),
    "obj_achievement_tip": obj_achievement_tip,
}


def dump(e, indent=0):
    """JSON with one element per line block and short arrays kept on one line."""
    pad = " " * indent
    if isinstance(e, dict):
        items = []
        for k, v in e.items():
            items.append(pad + "  " + json.dumps(k) + ": " + dump(v, indent + 2).lstrip())
        return pad + "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(e, list) and any(isinstance(v, dict) for v in e):
        return pad + "[\n" + ",\n".join(dump(v, indent + 2) for v in e) + "\n" + pad + "]"
    return pad + json.dumps(e, ensure_ascii=False)


def main():
    for name, make in LAYOUTS.items():
        tree = make()
        full_ids(name, tree, [])
        with open(os.path.join(RES, name + ".tui"), "w", encoding="utf-8") as f:
            f.write(dump(tree) + "\n")
    print("wrote %d layouts" % len(LAYOUTS))


if __name__ == "__main__":
    main()
