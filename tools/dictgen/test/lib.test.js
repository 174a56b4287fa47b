// Unit tests of the generator's helpers: node --test (see README).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { numberedToMarked, isSyllable, initialLetter, normaliseMarked, toneless, passesBuildTest } from '../lib/pinyin.js';
import { loadCedict, markedReading, bestEntry, sensesOf, cleanSense } from '../lib/cedict.js';
import { buildNear } from '../lib/near.js';
import { furtherReadingSources } from '../lib/unihan.js';

test('numbered tones become tone marks on the right vowel', () => {
  const cases = [
    ['ma1', 'mā'], ['Zhong1', 'zhōng'], ['hao3', 'hǎo'], ['lu:4', 'lǜ'], ['lv4', 'lǜ'],
    ['lu:e4', 'lüè'], ['xue2', 'xué'], ['gui4', 'guì'], ['liu2', 'liú'], ['zhou1', 'zhōu'],
    ['er2', 'ér'], ['guo2', 'guó'], ['de5', 'de'], ['nu:3', 'nǚ'],
    ['r5', null], ['m2', null], ['ma6', null], ['ma', null], ['', null], [',', null],
  ];
  for (const [input, want] of cases) assert.equal(numberedToMarked(input), want, input);
});

test('a reading converts only when every syllable does', () => {
  assert.deepEqual(markedReading('yi1 qiu1 zhi1 he2'), ['yī', 'qiū', 'zhī', 'hé']);
  assert.equal(markedReading('A pian4'), null);
  assert.equal(markedReading('yi1 , er4'), null);
});

test('syllable test, toneless form and first letters', () => {
  for (const s of ['mā', 'de', 'lǜ', 'nüè', 'zhuàng']) assert.ok(isSyllable(s), s);
  for (const s of ['', 'ma1', 'zhong guo', 'Ma', '，', 'ng', 'ê']) assert.ok(!isSyllable(s), s);
  assert.equal(toneless('lǜ'), 'lü');
  assert.equal(initialLetter('ǎi'), 'a');
  assert.equal(initialLetter('lǜ'), 'l');
  // Decomposed marks, the script g and a stray BOM compare as the plain form.
  assert.equal(normaliseMarked('\uFEFFa\u0301\u0261'), 'ág');
});

test('gloss clean-up drops idiom markers and the pinyin of references', () => {
  assert.equal(cleanSense('(idiom) untainted by dust'), 'untainted by dust');
  assert.equal(cleanSense('jackals of the same tribe (idiom); fig. all bad'), 'jackals of the same tribe; fig. all bad');
  assert.equal(cleanSense('same as 一命嗚呼|一命呜呼[yi1 ming4 wu1 hu1] in spirit'), 'same as 一命呜呼 in spirit');
});

test('CC-CEDICT entries: tags, cross references and pure references', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dictgen-'));
  const file = path.join(dir, 'all.js');
  const data = {
    all: [
      ['一塵不染', '一尘不染', 'yi1 chen2 bu4 ran3', '(idiom) untainted by even a speck of dust', [], []],
      ['一命歸西', '一命归西', 'yi1 ming4 gui1 xi1', 'see 一命嗚呼|一命呜呼[yi1 ming4 wu1 hu1]', [], []],
      ['一古腦兒', '一古脑儿', 'yi1 gu3 nao3 r5', [], [0], []],
      ['冰清玉潔', '冰清玉洁', 'bing1 qing1 yu4 jie2', ['clear as ice (idiom); spotless', 'incorruptible'], [], []],
      ['冰清玉潔', '冰清玉洁', 'Bing1 qing1 yu4 jie2', 'a place name', [], []],
    ],
    variantLookup: [['一股腦兒', '一股脑儿', 'yi1 gu3 nao3 r5']],
  };
  fs.writeFileSync(file, `export default ${JSON.stringify(data)}`);
  const { bySimp } = await loadCedict(file);

  const chen = bySimp.get('一尘不染')[0];
  assert.ok(chen.isIdiom);
  assert.deepEqual(chen.senses, ['untainted by even a speck of dust']);

  const gui = bySimp.get('一命归西')[0];
  assert.deepEqual(gui.refs, ['一命呜呼']);
  assert.deepEqual(gui.senses, []);
  assert.ok(gui.variantOnly);

  assert.deepEqual(bySimp.get('一古脑儿')[0].refs, ['一股脑儿']);

  const bing = bySimp.get('冰清玉洁');
  assert.equal(bestEntry(bing).numbered, 'bing1 qing1 yu4 jie2', 'the idiom, not the name');
  assert.deepEqual(sensesOf(bing), ['clear as ice; spotless', 'incorruptible', 'a place name']);
  fs.rmSync(dir, { recursive: true });
});

test('near idioms: references and shared phrases link, crowded phrases do not', () => {
  const crowd = Array.from({ length: 11 }, (_, i) => ({ word: `众${i}`, senses: ['very many people'], refs: [] }));
  const idioms = [
    { word: '一尘不染', senses: ['spotless', 'incorruptible'], refs: [] },
    { word: '冰清玉洁', senses: ['clear as ice; spotless', 'incorruptible'], refs: ['玉洁冰清'] },
    { word: '玉洁冰清', senses: [], refs: [] },
    { word: '画蛇添足', senses: ['to ruin the effect by adding sth superfluous'], refs: [] },
    { word: '外来之物', senses: ['spotless'], refs: ['不存在的'] },
    ...crowd,
  ];
  const near = buildNear(idioms);
  assert.ok(near.get('冰清玉洁').includes('玉洁冰清'), 'a cross reference links even without a gloss');
  assert.deepEqual(near.get('玉洁冰清'), ['冰清玉洁']);
  assert.equal(near.get('冰清玉洁')[0], '一尘不染', 'two shared phrases outweigh one reference');
  assert.ok(near.get('一尘不染').includes('冰清玉洁'), 'links go both ways');
  assert.equal(near.has('画蛇添足'), false);
  assert.equal(near.has('众0'), false, 'a phrase shared by too many idioms links none');
  for (const list of near.values()) assert.ok(!list.includes('不存在的'), 'only known idioms');
});

test('the build keeps only one-vowel readings from more', () => {
  for (const s of ['mā', 'de', 'háng', 'lǜ', '\uFEFFmā', 'zhɡ\u0101'.normalize('NFC')]) assert.ok(passesBuildTest(s), s);
  for (const s of ['hǎo', 'shuō', 'ma1', 'zhong guo', '', 'xx']) assert.ok(!passesBuildTest(s), s);
});

test('further readings come from the modern sources, never the historical kHanyuPinyin ones', () => {
  // 机: the Hanyu Da Zidian also gives wèi, which no modern dictionary keeps.
  const ji = { tghz: ['jī'], xhc: ['jī'], pinlu: ['jī'], mandarin: ['jī'], hanyu: ['jī', 'wèi'] };
  assert.ok(!furtherReadingSources(ji).includes('wèi'));
  // 好: modern readings keep their order, the standard first, then idiom use, then the rest.
  const hao = { tghz: ['hǎo', 'hào'], xhc: ['hǎo', 'hào'], pinlu: ['hǎo', 'hāo'], mandarin: ['hǎo'], hanyu: ['hǎo', 'xiū'] };
  assert.deepEqual([...new Set(furtherReadingSources(hao, ['hǎo']))], ['hǎo', 'hào', 'hāo']);
});

test('cleanMeaning keeps the first sound sense and drops damage, citations and pure references', async () => {
  const { cleanMeaning } = await import('../lib/sources2.js');
  const cases = [
    // senses numbered "1." or "①": the first one, punctuation of other forms made one kind
    ['哀而不伤', '1.谓悲伤而不过分﹐指诗歌﹑音乐不失中和之美。《论语．八佾》"乐而不淫"', '谓悲伤而不过分，指诗歌、音乐不失中和之美。', null],
    ['八窗玲珑', '①指四壁窗户轩敞，室内通彻明亮。②比喻通达明澈的修养境界。', '指四壁窗户轩敞，室内通彻明亮。', null],
    // a lost "。后" left as ◇; the headword's placeholder ～
    ['哀告宾服', '表示依服◇泛指归顺。', '表示依服。泛指归顺。', null],
    ['碍手碍脚', '别在这儿～的', '别在这儿碍手碍脚的。', null],
    // hex codes of lost glyphs: the sentence goes, and the first sentence lost means no meaning
    ['不二法门', '指绝对真理。特指涅fd21！本辰纭', '指绝对真理。', null],
    ['甲乙丙丁', '涅fd21！本辰纭。', null, null],
    // a reference only: no meaning, but the idiom it points at
    ['东鳞西爪', '见〖一鳞半爪〗。', null, '一鳞半爪'],
    ['捱三顶四', '1.亦作"捱三顶五"。 \n2.形容人群拥挤。', '形容人群拥挤。', '捱三顶五'],
  ];
  for (const [word, raw, want, ref] of cases) {
    const r = {};
    assert.equal(cleanMeaning(word, raw, r), want, word);
    assert.equal(r.to ?? null, ref, word);
  }
});

test('cleanSaying takes notes and romanisation out of riddles and drops sayings split inside a note', async () => {
  const { cleanSaying } = await import('../lib/sayings.js');
  const fixes = { 王悄斗石崇: ['王恺斗石崇', 'name'] };
  const cases = [
    [['后脑勺挂笊篱（dlbo li捞取东西的用具）', '置之脑后'], { riddle: '后脑勺挂笊篱', answer: '置之脑后' }],
    [['诸葛亮斩马谡（su）', '执法如山'], { riddle: '诸葛亮斩马谡', answer: '执法如山' }],
    [['做梦坐飞机', '想人非非（飞飞）'], { riddle: '做梦坐飞机', answer: '想人非非（飞飞）' }], // the pun stays
    [['追击炮打蚊子', '小题大作（比喻把小事当作大事来对待）'], { riddle: '追击炮打蚊子', answer: '小题大作' }],
    [['王悄斗石崇', '甘拜下风'], { riddle: '王恺斗石崇', answer: '甘拜下风' }],
    [['坐飞机撵（ni', 'n追赶）西北风'], null], // split at a lost tone vowel: the answer is gone
    [['赵五娘“琵琶记》中人物）上京', '一路辛苦'], null],
    [['（注）', '答'], null],
  ];
  for (const [[riddle, answer], want] of cases) assert.deepEqual(cleanSaying(riddle, answer, fixes), want, riddle);
});
