#!/usr/bin/python3
"""Writes the string files res/lang/lang_default.jsn and res/lang/lang_zh.jsn.

Both hold every text a player reads, in Chinese: the battle lines, the message boxes, the
achievements (the level ones name the boss of their level, read from res/dat/level.jsn) and the
captions of the layouts, keyed by the labels' full ids. The Chinese file is loaded over the default
one; each is complete on its own, so a damaged file still leaves every text in place. They differ
only in the name of the game. Re-run after changing the level table or a layout (tools/layouts/make_layouts.py first), then run tools/font/make_font.py so the
label font carries every character.
"""
import glob
import json
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import make_layouts  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RES = os.path.join(ROOT, "res")

NUMERALS = "零一二三四五六七八九"


def chinese_number(n):
    """A level number as Chinese writes it in running text: 10 is 十, 12 is 十二, 27 is 二十七."""
    if n < 10:
        return NUMERALS[n]
    tens, ones = divmod(n, 10)
    return (NUMERALS[tens] if tens > 1 else "") + "十" + (NUMERALS[ones] if ones else "")


DEFAULT = {
    "app.name": "Brindlemoor",
}

LINES = {
    "app.name": "成语大作战",
    "soldier.name": "敌兵",

    # An opponent's greeting when it meets the hero.
    "soldier.talk_1": "站住！此路不通！",
    "soldier.talk_2": "来者何人，报上名来！",
    "soldier.talk_3": "想过此关，先答我题！",
    "boss.talk_1": "本将在此，谁敢放肆！",
    "boss.talk_2": "好大的胆子，敢闯我山寨！",
    "boss.talk_3": "久闻大名，今日领教！",
    "boss.talk_4": "我乃守关大将，休走！",
    "boss.talk_5": "成败在此一举，来吧！",

    # What an opponent says as it poses a question.
    "question.letter_1": "补全这个成语！",
    "question.letter_2": "这个成语缺了什么字？",
    "question.letter_3": "考考你，空格填何字？",
    "question.boss_1": "接我这一题，看招！",
    "question.boss_2": "此题难倒过千军万马！",
    "question.boss_3": "答不出来，休想过关！",

    # The hero's lines.
    "herotalk.begin_1": "放马过来吧！",
    "herotalk.begin_2": "我何惧之有！",
    "herotalk.begin_3": "看我破阵！",
    "herotalk.right_1": "答对了，看枪！",
    "herotalk.right_2": "一击即中！",
    "herotalk.wrong_1": "哎呀，失手了！",
    "herotalk.wrong_2": "大意了……",
    "herotalk.victory_1": "承让了！",
    "herotalk.victory_2": "下一个是谁？",

    # The opponent's line over a fallen hero.
    "talk.victory_1": "哈哈，不过如此！",
    "talk.victory_2": "回去多读点书吧！",
    "talk.victory_3": "再练几年再来吧！",

    "msgbox.restart": "重置后所有进度都将清除，<br>确定要重新开始吗？",
    "msgbox.wechat": "请在微信中搜索公众号<br>“成语大作战”关注我们。",
    "msgbox.networkerror": "网络连接失败，<br>请检查网络后再试。",
    "msgbox.needenergy": "体力已经用完了。<br>看一段广告，立即开战！",

    "pop_policy.root.layerCenter.lblBody":
        "欢迎来到成语大作战！<br>我们非常重视您的个人信息与隐私保护。开始游戏前，请您仔细阅读"
        "《隐私政策》与《用户协议》，了解我们如何收集、使用和保护您的信息。",

    # The values the settings pop-up's learning switches name.
    "learn.value.off": "关",
    "learn.value.on": "开",
    "learn.value.brief": "显示",
    "learn.value.hold": "停留",
    "learn.value.timer10": "10秒",
    "learn.value.timer20": "20秒",
    "learn.value.timer0": "不限",
}

COUNTERS = [
    # id prefix, names for 10 / 100 / 500 / 1000 / 10000, description
    ("soldier", ["初露锋芒", "骁勇善战", "所向披靡", "勇冠三军", "万夫莫敌"], "累计击败{1}名敌兵"),
    ("boss", ["斩将夺旗", "过关斩将", "威震四方", "名震天下", "战神再世"], "累计击败{1}名敌将"),
]


def achievements():
    out = {}
    for prefix, names, desc in COUNTERS:
        for amount, name in zip([10, 100, 500, 1000, 10000], names):
            out["achi.%s_%d.name" % (prefix, amount)] = name
            out["achi.%s_%d.desc" % (prefix, amount)] = desc
    with open(os.path.join(RES, "dat", "level.jsn"), encoding="utf-8-sig") as f:
        levels = json.load(f)
    for n, level in enumerate(levels, start=1):
        out["achi.level_%d.name" % n] = "攻克第%s关" % chinese_number(n)
        out["achi.level_%d.desc" % n] = "击败%s，通过第%s关" % (level["boss_name"], chinese_number(n))
    out["achi.win.name"] = "博学多才"
    out["achi.win.desc"] = "累计答对{1}道题"
    return out


def captions():
    """The captions a player reads (labels with Chinese text) of every shipped layout, by full id."""
    for path in sorted(glob.glob(os.path.join(RES, "*.tui"))):
        with open(path, encoding="utf-8-sig") as f:
            make_layouts.full_ids(os.path.basename(path)[:-4], json.load(f), [])
    return {k: v for k, v in make_layouts.CAPTIONS.items() if any("\u4e00" <= c <= "\u9fff" for c in v)}


def write(name, table):
    with open(os.path.join(RES, "lang", name), "w", encoding="utf-8") as f:
        json.dump(table, f, ensure_ascii=False, indent=2)
        f.write("\n")


def main():
    zh = dict(LINES)
    zh.update(achievements())
    for k, v in captions().items():
        zh.setdefault(k, v)
    default = dict(zh)
    default.update(DEFAULT)
    write("lang_default.jsn", default)
    write("lang_zh.jsn", zh)
    print("wrote %d strings to each file" % len(zh))


if __name__ == "__main__":
    main()
