// Cleaning of the two-part sayings.

/** Whether every bracket of `t` is closed, in order. */
export const balanced = (t) => {
  let depth = 0;
  for (const ch of t) {
    if (ch === '（' || ch === '(') depth++;
    else if (ch === '）' || ch === ')') { if (--depth < 0) return false; }
  }
  return depth === 0;
};

/**
 * The saying fit to ask, or null when its text is damaged beyond mending. `fixes` maps a riddle
 * as it stands to [mended riddle, reason]; `stats` counts what was done.
 */
export function cleanSaying(riddle0, answer0, fixes = {}, stats = {}) {
  const count = (k) => { stats[k] = (stats[k] || 0) + 1; };
  let riddle = riddle0.trim();
  let answer = answer0.trim();
  if (fixes[riddle]) { riddle = fixes[riddle][0]; count('mended'); }
  if (!riddle || !answer || !balanced(riddle) || !balanced(answer) || /[《》“”]/u.test(riddle) && !balanced(riddle.replace(/《[^》]*》/gu, ''))) return null;
  let r = riddle;
  for (let prev = ''; prev !== r;) { prev = r; r = r.replace(/[（(][^（）()]*[）)]/gu, ''); }
  r = r.replace(/[A-Za-zāáǎàēéěèīíǐìōóǒòūúǔùǖǘǚǜü]+/gu, '').replace(/\s+/gu, '').trim();
  if (r !== riddle) count('riddlesCleaned');
  let a = answer;
  for (let prev = ''; prev !== a;) {
    prev = a;
    a = a.replace(/[（(]([^（）()]*)[）)]/gu, (m, inner) => (/[A-Za-z]/u.test(inner) || [...inner].length > 4 ? '' : m));
  }
  a = a.trim();
  if (a !== answer) count('answersCleaned');
  if (!r || !a || /[A-Za-z㈠-㈩]/u.test(r)) return null;
  return { riddle: r, answer: a };
}
