// Pinyin helpers shared by the generator steps.

const TONES = {
  a: ['ā', 'á', 'ǎ', 'à'],
  e: ['ē', 'é', 'ě', 'è'],
  i: ['ī', 'í', 'ǐ', 'ì'],
  o: ['ō', 'ó', 'ǒ', 'ò'],
  u: ['ū', 'ú', 'ǔ', 'ù'],
  ü: ['ǖ', 'ǘ', 'ǚ', 'ǜ'],
};

const PLAIN = {};
for (const [v, marks] of Object.entries(TONES)) for (const m of marks) PLAIN[m] = v;

// One lowercase syllable, tone-marked or neutral, with at least one vowel.
const SYLLABLE_RE = /^[a-zāáǎàēéěèīíǐìōóǒòūúǔùüǖǘǚǜ]+$/u;
const VOWEL_RE = /[aeiouüāáǎàēéěèīíǐìōóǒòūúǔùǖǘǚǜ]/u;

/** Tone mark position: a, else e, else the o of "ou", else the last vowel. */
function toneIndex(base) {
  let i = base.indexOf('a');
  if (i < 0) i = base.indexOf('e');
  if (i < 0 && base.includes('ou')) i = base.indexOf('o');
  if (i < 0) {
    for (let k = base.length - 1; k >= 0; k--) {
      if ('iouü'.includes(base[k])) { i = k; break; }
    }
  }
  return i;
}

/** "lu:4" / "Zhong1" / "de5" -> "lǜ" / "zhōng" / "de"; null when it is not a syllable. */
export function numberedToMarked(syl) {
  const s = syl.toLowerCase().replace(/u:/g, 'ü').replace(/v/g, 'ü');
  const m = /^([a-zü]+)([1-5])$/u.exec(s);
  if (!m) return null;
  const base = m[1];
  const tone = Number(m[2]);
  if (!VOWEL_RE.test(base)) return null;
  if (tone === 5) return base;
  const i = toneIndex(base);
  if (i < 0) return null;
  return base.slice(0, i) + TONES[base[i]][tone - 1] + base.slice(i + 1);
}

/** Normalise a tone-marked syllable the way readers compare them. */
export function normaliseMarked(s) {
  return s.normalize('NFC').replace(/\uFEFF/g, '').replace(/\u0261/g, 'g').toLowerCase();
}

export function isSyllable(s) {
  return typeof s === 'string' && SYLLABLE_RE.test(s) && VOWEL_RE.test(s);
}

/** The syllable without tone marks (ü kept). */
export function toneless(s) {
  let out = '';
  for (const ch of s) out += PLAIN[ch] ?? ch;
  return out;
}

/** First letter of a syllable, ASCII ("lǜ" -> "l", "ǎi" -> "a"). */
export function initialLetter(s) {
  const c = toneless(s)[0];
  return c === 'ü' ? 'u' : c;
}

// The dictionary build keeps a further reading from `more` only when it passes this test:
// every character a pinyin letter and exactly one vowel ("mā", "háng" pass; "hǎo" does not).
const BUILD_VOWELS = new Set([...'aeiouāáǎàēéěèīíǐìōóǒòūúǔùüǖǘǚǜ']);
const BUILD_LETTERS = new Set([...'abcdefghijklmnopqrstuvwxyz', ...BUILD_VOWELS]);
export function passesBuildTest(s) {
  const t = s.replace(/\uFEFF/g, '').replace(/\u0261/g, 'g');
  let vowels = 0;
  for (const ch of t) {
    if (!BUILD_LETTERS.has(ch)) return false;
    if (BUILD_VOWELS.has(ch)) vowels++;
  }
  return vowels === 1;
}
