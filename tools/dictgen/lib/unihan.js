// Reads the fields of the Unihan database that the dictionary needs.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const UNICODE_DIR = process.env.UNICODE_DIR || '/usr/share/unicode';

const WANTED = new Set([
  'kTotalStrokes', 'kRSUnicode', 'kMandarin', 'kTGHZ2013', 'kXHC1983', 'kHanyuPinyin',
  'kHanyuPinlu', 'kTraditionalVariant', 'kTGH', 'kFrequency', 'kGradeLevel', 'kDefinition',
]);

const FILES = [
  'Unihan_IRGSources', 'Unihan_Readings', 'Unihan_Variants', 'Unihan_OtherMappings',
  'Unihan_DictionaryLikeData',
];

function readMaybeCompressed(base) {
  const plain = path.join(UNICODE_DIR, `${base}.txt`);
  if (fs.existsSync(plain)) return fs.readFileSync(plain, 'utf8');
  const bz = `${plain}.bz2`;
  // Debian ships the Unihan files bzip2-compressed.
  return execFileSync('bzcat', [bz], { maxBuffer: 1 << 28 }).toString('utf8');
}

const cp = (u) => String.fromCodePoint(parseInt(u.slice(2), 16));

/** Map radical number ("149'") to its character, from CJKRadicals.txt. */
function loadRadicals() {
  const map = new Map();
  const text = fs.readFileSync(path.join(UNICODE_DIR, 'CJKRadicals.txt'), 'utf8');
  for (const line of text.split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const [num, , unified] = line.split(';').map((s) => s.trim());
    if (num && unified) map.set(num, String.fromCodePoint(parseInt(unified, 16)));
  }
  return map;
}

/** Parsed readings from a "dict.index:r1,r2 idx:r3" style field, in order, unique. */
function readingsOf(value, indexed) {
  if (!value) return [];
  const out = [];
  for (const part of value.split(' ')) {
    const body = indexed ? part.slice(part.indexOf(':') + 1) : part.replace(/\(\d+\)$/, '');
    for (const r of body.split(',')) {
      const s = r.normalize('NFC').replace(/\*$/, '');
      if (s && !out.includes(s)) out.push(s);
    }
  }
  return out;
}

export function loadUnihan() {
  const raw = new Map(); // char -> {field: value}
  for (const f of FILES) {
    for (const line of readMaybeCompressed(f).split('\n')) {
      if (!line.startsWith('U+')) continue;
      const [u, field, value] = line.split('\t');
      if (!WANTED.has(field)) continue;
      const ch = cp(u);
      let rec = raw.get(ch);
      if (!rec) raw.set(ch, (rec = {}));
      rec[field] = value;
    }
  }
  const radicals = loadRadicals();
  const chars = new Map();
  for (const [ch, r] of raw) {
    const pinlu = readingsOf(r.kHanyuPinlu, false);
    let pinluCount = 0;
    for (const m of (r.kHanyuPinlu || '').matchAll(/\((\d+)\)/g)) pinluCount += Number(m[1]);
    let radical = '';
    if (r.kRSUnicode) {
      // First value; "149'.7" names the simplified form of radical 149.
      const num = r.kRSUnicode.split(' ')[0].split('.')[0];
      radical = radicals.get(num) || radicals.get(num.replace(/'+$/, '')) || '';
    }
    const tgh = r.kTGH ? Number(r.kTGH.split(':')[1]) : 0;
    chars.set(ch, {
      strokes: r.kTotalStrokes ? Number(r.kTotalStrokes.split(' ')[0]) : 0,
      radical,
      mandarin: readingsOf(r.kMandarin, false),
      tghz: readingsOf(r.kTGHZ2013, true),
      xhc: readingsOf(r.kXHC1983, true),
      hanyu: readingsOf(r.kHanyuPinyin, true),
      pinlu,
      pinluCount,
      pinluRaw: (r.kHanyuPinlu || '').normalize('NFC'),
      traditional: r.kTraditionalVariant ? r.kTraditionalVariant.split(' ').map(cp) : [],
      tgh, // index in the 2013 general standard list; 1..3500 is its common level
      frequency: r.kFrequency ? Number(r.kFrequency) : 0,
      grade: r.kGradeLevel ? Number(r.kGradeLevel) : 0,
      definition: r.kDefinition || '',
    });
  }
  return chars;
}

/**
 * Sources of a character's further readings, modern dictionary ones first: the mainland
 * standard, readings its idioms give it, the Xiandai Hanyu Cidian, the modern frequency
 * counts and kMandarin. kHanyuPinyin stays out: it lists the historical readings of the
 * Hanyu Da Zidian (机 wèi, 歌 gé), which questions would take as sounding alike.
 */
export function furtherReadingSources(u, used = []) {
  return [...u.tghz, ...used, ...u.xhc, ...u.pinlu, ...u.mandarin];
}
