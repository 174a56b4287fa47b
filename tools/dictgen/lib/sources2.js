// Second sources: usage counts (jieba's dictionary), Chinese meanings (cnchar-data) and the phrase
// readings of the `pinyin` package.
import fs from 'node:fs';
import path from 'node:path';

/**
 * jieba's word list: word -> { count, tag }. The count is how often the word was seen in the
 * corpora jieba was trained on; 3 is the floor the list gives words it only knows of.
 */
export function loadJieba(pkgDir) {
  const text = fs.readFileSync(path.join(pkgDir, 'submodules/cppjieba/dict/jieba.dict.utf8'), 'utf8');
  const out = new Map();
  for (const line of text.split('\n')) {
    const [word, count, tag] = line.split(' ');
    if (word && count) out.set(word, { count: Number(count), tag: tag || '' });
  }
  return out;
}
export const JIEBA_FLOOR = 3;

/** cnchar-data's explanations of the words that start with each of `firsts`: word -> raw text. */
export function loadCncharMeanings(pkgDir, firsts) {
  const out = new Map();
  for (const c of [...firsts].sort()) {
    const f = path.join(pkgDir, 'explanation', `${c}.json`);
    if (!fs.existsSync(f)) continue;
    for (const [w, t] of Object.entries(JSON.parse(fs.readFileSync(f, 'utf8')))) out.set(w, String(t));
  }
  return out;
}

/** The phrase readings the `pinyin` package ships in its bundle: phrase -> [syllable, ...]. */
export function loadPinyinPhrases(bundleFile) {
  const text = fs.readFileSync(bundleFile, 'utf8');
  const start = text.indexOf('const phrases_dict = {');
  const end = text.indexOf('\n};', start);
  if (start < 0 || end < 0) throw new Error(`${bundleFile}: no phrase dictionary found`);
  const out = new Map();
  const re = /^\s+"([^"]+)": (\[\[.*\]\]),?$/u;
  for (const line of text.slice(start, end).split(/\r?\n/u)) {
    const m = re.exec(line);
    if (!m) continue;
    out.set(m[1], JSON.parse(m[2]).map((x) => String(x[0]).normalize('NFC')));
  }
  return out;
}

// Punctuation of other forms (small, full-width or Latin) that the meanings use at random.
const PUNCT = new Map(Object.entries({
  '﹐': '，', ',': '，', '﹑': '、', '﹕': '：', ':': '：', '∶': '：', '﹔': '；', ';': '；', '?': '？',
  '!': '！', '(': '（', ')': '）', '﹝': '（', '﹞': '）', '〖': '“', '〗': '”', '『': '“', '』': '”',
  '．': '·', '"': '"',
}));
// Anything but Han characters and the common Chinese punctuation marks a place where characters
// were lost (hex codes, stray symbols and letters): a sentence holding one cannot be trusted.
const DAMAGE_RE = /[^\p{Script=Han}，。、；：！？“”‘’（）《》〈〉…—·]/u;

/**
 * A Chinese meaning fit to show: the first sense of `raw`, its sentences up to the first
 * quotation, citation or example, with the punctuation made one kind. null when nothing sound is
 * left. `ref` receives the idiom a pure cross reference ("见“X”") points at.
 */
export function cleanMeaning(word, raw, ref = {}) {
  let t = String(raw).replace(/\r/g, '').trim();
  // Senses: "1.… 2.…" or "①…②…"; the first one that says something.
  const senses = t.split(/\s*(?:^|\n|\s)\d+\.\s*|[①②③④⑤⑥⑦⑧⑨]/u).map((s) => s.trim()).filter(Boolean);
  for (const sense0 of senses.length ? senses : [t]) {
    let s = '';
    for (const ch of sense0) s += PUNCT.get(ch) ?? ch;
    s = s.replace(/◇/g, '。').replace(/～/g, word).replace(/\s+/g, '');
    const pure = /^(?:见|同|亦作|也作|犹言|犹)[“"]?([\p{Script=Han}]{4})[”"]?。?$/u.exec(s);
    if (pure) { ref.to = pure[1]; continue; }
    const sentences = s.split(/(?<=[。！？])/u).filter(Boolean);
    const kept = [];
    for (const x of sentences) {
      if (/[《"“”｜]/u.test(x) || DAMAGE_RE.test(x)) break;
      kept.push(x);
    }
    let out = kept.join('');
    if (!out) continue;
    if (!/[。！？]$/u.test(out)) out += '。';
    if ([...out].length < 3) continue;
    return out;
  }
  return null;
}
