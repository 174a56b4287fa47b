// Idioms of related meaning, from shared gloss phrases, cross references and gloss word overlap.

const STOP = new Set(`a an the to of in on at by for from with without into onto upon as and or but not no nor
is are be been being was were it its it's one one's oneself sb sb's sth sth's oneself's someone's
this that these those so such very too also just than then there their they them he she his her him
you your we our us i me my what which who whom whose when where how all any each every some other
do does did done doing have has had make makes made get gets got lit fig idiom e.g etc ie cf
up out off over under again even only own same much many more most less least can could will would
should may might must like way thing things person people way`.split(/\s+/));

function stem(w) {
  if (w.length > 5 && w.endsWith('ing')) return w.slice(0, -3);
  if (w.length > 4 && w.endsWith('ed')) return w.slice(0, -2);
  if (w.length > 4 && w.endsWith('ies')) return `${w.slice(0, -3)}y`;
  if (w.length > 3 && w.endsWith('s') && !w.endsWith('ss')) return w.slice(0, -1);
  return w;
}

export function glossTokens(senses) {
  const out = new Set();
  for (const s of senses) {
    const text = s.toLowerCase().replace(/\((?:lit|fig|idiom)[^)]*\)/g, ' ');
    for (const w of text.split(/[^a-z']+/)) {
      const t = w.replace(/^'+|'+$/g, '');
      if (t.length < 3 || STOP.has(t)) continue;
      out.add(stem(t));
    }
  }
  return out;
}

/** A gloss phrase as compared between idioms: lower case, no "lit."/"fig." lead, no brackets. */
export function phraseKey(sense) {
  const p = sense
    .toLowerCase()
    .replace(/\([^)]*\)/g, ' ')
    .replace(/^\s*(?:lit\.|fig\.|also|to)\s+/, '')
    .replace(/^\s*(?:lit\.|fig\.|to)\s+/, '')
    .replace(/[^a-z' ]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  return p;
}

/**
 * idioms: [{word, senses, refs}] (refs: simplified forms named by cross references).
 * Returns Map word -> ordered list of near idioms.
 */
export function buildNear(idioms, { maxNear = 8, maxGroup = 10, minSim = 0.36, minShare = 0.4 } = {}) {
  const known = new Map(idioms.map((x) => [x.word, x]));
  const score = new Map(); // word -> Map(other -> weight)
  const add = (a, b, w) => {
    if (a === b || !known.has(a) || !known.has(b)) return;
    for (const [x, y] of [[a, b], [b, a]]) {
      let m = score.get(x);
      if (!m) score.set(x, (m = new Map()));
      m.set(y, (m.get(y) || 0) + w);
    }
  };

  // Cross references: the strongest sign of the same idiom in other words.
  for (const x of idioms) for (const r of x.refs) add(x.word, r, 3);

  // Shared exact gloss phrases; a phrase that many idioms share says little.
  const byPhrase = new Map();
  for (const x of idioms) {
    for (const s of x.senses) {
      for (const part of s.split(/;\s*/)) {
        const k = phraseKey(part);
        if (!k || k.length < 6 || !/[a-z]{4}/.test(k)) continue;
        let l = byPhrase.get(k);
        if (!l) byPhrase.set(k, (l = new Set()));
        l.add(x.word);
      }
    }
  }
  for (const [k, set] of byPhrase) {
    if (set.size < 2 || set.size > maxGroup) continue;
    const words = k.split(' ').length;
    const w = words >= 3 ? 2 : 1.5;
    const list = [...set];
    for (let i = 0; i < list.length; i++) for (let j = i + 1; j < list.length; j++) add(list[i], list[j], w);
  }

  // Word overlap of whole glosses (tf-idf cosine over content words).
  const toks = idioms.map((x) => [...glossTokens(x.senses)]);
  const df = new Map();
  for (const t of toks) for (const w of t) df.set(w, (df.get(w) || 0) + 1);
  const n = idioms.length;
  const idf = (w) => Math.log(n / df.get(w));
  const vec = toks.map((t) => {
    const v = new Map();
    let norm = 0;
    for (const w of t) {
      const x = idf(w);
      v.set(w, x);
      norm += x * x;
    }
    return { v, norm: Math.sqrt(norm) };
  });
  const postings = new Map();
  toks.forEach((t, i) => {
    for (const w of t) {
      if (df.get(w) > 200) continue; // too common to point at a meaning
      let p = postings.get(w);
      if (!p) postings.set(w, (p = []));
      p.push(i);
    }
  });
  for (let i = 0; i < n; i++) {
    const acc = new Map();
    for (const [w, x] of vec[i].v) {
      const p = postings.get(w);
      if (!p) continue;
      for (const j of p) if (j > i) acc.set(j, (acc.get(j) || 0) + x * x);
    }
    for (const [j, dot] of acc) {
      const sim = dot / (vec[i].norm * vec[j].norm || 1);
      if (sim < minSim) continue;
      // At least two shared content words, so one rare word alone does not link idioms.
      let shared = 0;
      for (const w of vec[i].v.keys()) if (vec[j].v.has(w)) shared++;
      if (shared < 2) continue;
      add(idioms[i].word, idioms[j].word, sim * 2);
    }
  }

  const out = new Map();
  for (const x of idioms) {
    const m = score.get(x.word);
    if (!m) continue;
    const ranked = [...m.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
    // A link far weaker than the idiom's best one is mostly noise.
    const floor = ranked[0][1] * minShare;
    const list = ranked.filter(([, w]) => w >= floor).slice(0, maxNear).map(([w]) => w);
    if (list.length) out.set(x.word, list);
  }
  return out;
}
