// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_headword.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Turns headword notation, held as code points, into the forms it stands for: a part S, optionally
// a part F in brackets, "-" in F for "same as S", "/" before an alternative character and "//"
// between alternative runs. Parse checks and splits the notation; Expand passes it to one of three
// expanders by slash kind, which check the caller's limits and write through FormWriter, where
// duplicates are dropped. Headwords without slashes can take a shortcut that must give the same
// results. The display calls parse leniently, and the last three calls edit a headword's text in
// place.
typedef std::vector<uint32_t> Cps;

constexpr uint32_t kSlash = '/';
constexpr uint32_t kOpen = '[';
constexpr uint32_t kClose = ']';
constexpr uint32_t kSame = '-';

// Indexed directly by the status, so the order must follow the numbering of the HW_ codes.
const char *const kMessages[] = {
    "OK",
    "{A} Invalid bracket notation",
    "{B} Invalid slash notation",
    "{C} Too long",
    "{D} Too short",
    "{E} Too many variants (slashes)",
    "{F} Memory allocation error",
    "{G} Missing zidian entry for character",
    "{H} Characters don't match pinyin",
    "{I} Simple/full form characters do not match",
    "{J} Simple/full form characters need fixing to match",
    "{K} Simple/full form characters need clarification",
    "{L} Missing char band",
    "{M} Head character can be both simple and full form",
    "{N} Changes were made",
};

// Characters that HeadwordMarkSameForms leaves standing in F instead of replacing them with "-".
bool NeverSame(uint32_t c) { return c == '(' || c == ')' || c == ','; }

// Never reads past limit, so text without a terminator can be measured. Parse passes one more than
// the maximum, which tells a headword that is too long from one that just fits.
size_t Length(const uint32_t *h, size_t limit) {
  size_t n = 0;
  while (n < limit && h[n]) ++n;
  return n;
}

// Positions of a part without double slashes: each a list of alternatives,
// the first being the position's own character.
typedef std::vector<Cps> Positions;

// "a/bc" gives the positions {a, b} and {c}. A slash at the very start or end is dropped; Parse
// refuses those, but ParseLenient can let them through.
Positions SplitPositions(const Cps &part) {
  Positions out;
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] == kSlash && i + 1 < part.size() && !out.empty()) {
      out.back().push_back(part[++i]);
    } else if (part[i] != kSlash) {
      out.push_back(Cps{part[i]});
    }
  }
  return out;
}

// A part with double slashes: common beginning, runs, common end.
struct Runs {
  Cps begin, end;
  std::vector<Cps> runs;
  // Length of one form: begin, a run and end together.
  int positions = 0;
  int status = HW_OK;
};

// The shorter of the first and last segments sets the run length, and what the longer one has
// beyond it is common to the forms. "ABC//DE" has the beginning A and the runs BC and DE, so it
// means ABC and ADE; "AB//CDE" has the end E, so it means ABE and CDE. The surplus is on one side,
// so begin and end are never both filled.
Runs SplitRuns(const Cps &part) {
  std::vector<Cps> segs(1);
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] == kSlash && i + 1 < part.size() && part[i + 1] == kSlash) {
      segs.emplace_back();
      ++i;
    } else {
      segs.back().push_back(part[i]);
    }
  }
  Runs r;
  // Without "//" the part is one run, so a plain F can stand beside an S that has several.
  if (segs.size() == 1) {
    r.runs.push_back(segs[0]);
    r.positions = static_cast<int>(segs[0].size());
    return r;
  }
  size_t c = segs.front().size(), last = segs.back().size();
  size_t run = std::min(c, last);
  r.positions = static_cast<int>(std::max(c, last));
  r.begin.assign(segs.front().begin(), segs.front().begin() + (c - run));
  r.runs.emplace_back(segs.front().begin() + (c - run), segs.front().end());
  for (size_t s = 1; s + 1 < segs.size(); ++s) {
    // A middle segment carries no common text, so it must be exactly one run long.
    if (segs[s].size() != run) r.status = HW_B;
    r.runs.push_back(segs[s]);
  }
  r.runs.emplace_back(segs.back().begin(), segs.back().begin() + run);
  r.end.assign(segs.back().begin() + run, segs.back().end());
  return r;
}

Cps RunForm(const Runs &r, size_t i) {
  Cps f = r.begin;
  f.insert(f.end(), r.runs[i].begin(), r.runs[i].end());
  f.insert(f.end(), r.end.begin(), r.end.end());
  return f;
}

// The notation split into its parts, with the checks every expansion makes
// before it counts.
struct Parsed {
  int status = HW_OK;
  int slashKind = HW_SLASH_NONE;
  int open = -1, close = -1;  // indexes, -1 when absent
  Cps s, f;                   // f empty without brackets
  bool hasF = false;
};

Parsed Parse(const uint32_t *headword) {
  Parsed p;
  size_t n = headword ? Length(headword, HW_MAX_CODEPOINTS + 1) : 0;
  if (n == 0) {
    p.status = HW_D;
    return p;
  }
  if (n > HW_MAX_CODEPOINTS) {
    p.status = HW_C;
    return p;
  }
  const uint32_t *h = headword;
  for (size_t i = 0; i < n; ++i) {
    if (h[i] == kOpen) {
      if (i == 0 || p.open >= 0) p.status = HW_A;
      else p.open = static_cast<int>(i);
    } else if (h[i] == kClose) {
      if (p.open < 0 || p.close >= 0 || static_cast<int>(i) == p.open + 1 || i >= HW_MAX_CODEPOINTS)
        p.status = HW_A;
      else p.close = static_cast<int>(i);
    } else if (p.close >= 0) {
      p.status = HW_A;  // anything after ']'
    }
    if (p.status != HW_OK) return p;
  }
  if (p.open >= 0 && p.close < 0) {
    p.status = HW_A;
    return p;
  }
  // Tracked over S and F together: a headword may use "/" or "//" but not both, since one expander
  // handles both parts.
  bool single = false, dbl = false;
  for (size_t i = 0; i < n;) {
    if (h[i] != kSlash) {
      ++i;
      continue;
    }
    size_t run = 0;
    while (i + run < n && h[i + run] == kSlash) ++run;
    // Slashes need a character on either side, so they may not start or end the text or touch a
    // bracket, and three or more in a row are refused.
    bool bad = i == 0 || run > 2 || h[i - 1] == kOpen;
    if (i + run < n && (h[i + run] == kOpen || h[i + run] == kClose)) bad = true;
    if (p.open < 0 && i + run == n) bad = true;
    if (run == 2) {
      if (single) bad = true;
      dbl = true;
    } else {
      if (dbl) bad = true;
      single = true;
    }
    if (bad) {
      p.status = HW_B;
      return p;
    }
    i += run;
  }
  p.slashKind = dbl ? HW_SLASH_DOUBLE : single ? HW_SLASH_SINGLE : HW_SLASH_NONE;
  if (p.open >= 0) {
    p.s.assign(h, h + p.open);
    p.f.assign(h + p.open + 1, h + p.close);
    p.hasF = true;
  } else {
    p.s.assign(h, h + n);
  }
  return p;
}

// Writes a form unless an earlier one equals it.
struct FormWriter {
  FormWriter(uint32_t *f, int s) : forms(f), stride(s) {}
  uint32_t *forms;
  // Slot size in code points, with room for the final 0: if maxPositions is 4, the second form
  // starts at index 5.
  int stride;
  int written = 0;
  std::vector<Cps> seen;
  // Counts distinct forms even when forms is null. It checks no bounds, so the expanders must test
  // length and number of forms before the first Put.
  void Put(const Cps &form) {
    if (std::find(seen.begin(), seen.end(), form) != seen.end()) return;
    seen.push_back(form);
    if (forms) {
      uint32_t *out = forms + static_cast<size_t>(written) * stride;
      std::copy(form.begin(), form.end(), out);
      out[form.size()] = 0;
    }
    ++written;
  }
};

// Takes the character at the same index of from; a "-" beyond the end of from stays.
void FillSame(Cps &form, const Cps &from) {
  for (size_t k = 0; k < form.size() && k < from.size(); ++k)
    if (form[k] == kSame) form[k] = from[k];
}

int ExpandDouble(const Parsed &p, HeadwordForms *r, FormWriter &w) {
  Runs s = SplitRuns(p.s);
  if (s.status != HW_OK) return s.status;
  if (s.positions > r->maxPositions) return HW_C;
  Runs f;
  if (p.hasF) {
    f = SplitRuns(p.f);
    if (f.status != HW_OK) return f.status;
    if (f.positions != s.positions) return HW_I;
  }
  // Counted before duplicates are dropped, so HW_E can come back even though the distinct forms
  // would fit.
  long count = static_cast<long>(s.runs.size()) + (p.hasF ? static_cast<long>(f.runs.size()) : 0);
  if (count > r->maxForms) return HW_E;
  r->positions = s.positions;
  r->formCount = static_cast<int32_t>(count);
  r->runs[0] = {static_cast<int32_t>(s.begin.size()), static_cast<int32_t>(s.runs[0].size()),
                static_cast<int32_t>(s.runs.size()), static_cast<int32_t>(s.begin.size()),
                static_cast<int32_t>(s.end.size())};
  if (p.hasF)
    r->runs[1] = {static_cast<int32_t>(f.begin.size()), static_cast<int32_t>(f.runs[0].size()),
                  static_cast<int32_t>(f.runs.size()), static_cast<int32_t>(f.begin.size()),
                  static_cast<int32_t>(f.end.size())};
  for (size_t i = 0; i < s.runs.size(); ++i) w.Put(RunForm(s, i));
  if (p.hasF) {
    for (size_t i = 0; i < f.runs.size(); ++i) {
      Cps form = RunForm(f, i);
      // Run i of F fills its "-" from run i of S, and surplus runs fill from S's last: with 2 runs
      // in S and 3 in F, F's third uses S's second.
      FillSame(form, RunForm(s, std::min(i, s.runs.size() - 1)));
      w.Put(form);
    }
  }
  return HW_OK;
}

// Combinations of a part, the last position changing fastest; false once
// the count passes the limit.
bool CountCombos(const Positions &ps, long limit, long *count) {
  long c = 1;
  for (const Cps &alts : ps) {
    // Tested after each factor, so the product is refused before it can grow far past the limit.
    c *= static_cast<long>(alts.size());
    if (c > limit) return false;
  }
  *count = c;
  return true;
}

// Counts like an odometer: "a/bc/d" gives ac, ad, bc, bd. Afterwards r->choice holds the picks of
// the last combination, not the first.
void WriteCombos(const Positions &ps, HeadwordForms *r, FormWriter &w) {
  std::vector<size_t> pick(ps.size(), 0);
  for (;;) {
    Cps form;
    for (size_t k = 0; k < ps.size(); ++k) {
      r->choice[k] = static_cast<uint8_t>(pick[k]);
      form.push_back(ps[k][pick[k]]);
    }
    w.Put(form);
    // From the right, positions that have used up their alternatives go back to 0 and the next one
    // to the left steps on. k reaches 0 when all have wrapped, and the work is done.
    size_t k = ps.size();
    while (k > 0 && ++pick[k - 1] == ps[k - 1].size()) pick[--k] = 0;
    if (k == 0) return;
  }
}

int ExpandSingle(const Parsed &p, HeadwordForms *r, FormWriter &w) {
  Positions s = SplitPositions(p.s);
  if (static_cast<int>(s.size()) > r->maxPositions) return HW_C;
  Positions f;
  if (p.hasF) {
    f = SplitPositions(p.f);
    if (f.size() != s.size()) return HW_I;
  }
  for (size_t k = 0; k < s.size(); ++k) {
    // The limit is on alternatives besides the position's own character, hence the - 1. altCount
    // records those of S alone.
    if (s[k].size() - 1 > static_cast<size_t>(HW_MAX_ALTERNATIVES)) return HW_E;
    if (p.hasF && f[k].size() - 1 > static_cast<size_t>(HW_MAX_ALTERNATIVES)) return HW_E;
    r->altCount[k] = static_cast<uint8_t>(s[k].size() - 1);
  }
  long sc = 0, fc = 0;
  if (!CountCombos(s, r->maxForms, &sc)) return HW_E;
  if (p.hasF && !CountCombos(f, r->maxForms, &fc)) return HW_E;
  // S and F each fit by now, but they share one buffer, so the sum must fit too.
  if (sc + fc > r->maxForms) return HW_E;
  r->simpleCombos = static_cast<int32_t>(sc);
  r->fullCombos = static_cast<int32_t>(fc);
  r->positions = static_cast<int32_t>(s.size());
  r->formCount = static_cast<int32_t>(sc + fc);
  WriteCombos(s, r, w);
  if (p.hasF) {
    // "-" means S's own character at that position, even among F's alternatives. "a/b[-/c]" fills
    // F to a and c, and the forms written are a, b and c, the second a being a duplicate.
    for (size_t k = 0; k < f.size(); ++k)
      for (uint32_t &c : f[k])
        if (c == kSame) c = s[k][0];
    WriteCombos(f, r, w);
  }
  return HW_OK;
}

int ExpandPlain(const Parsed &p, HeadwordForms *r, FormWriter &w) {
  if (static_cast<int>(p.s.size()) > r->maxPositions) return HW_C;
  // Uneven lengths give HW_A here, while the slash expanders answer HW_I.
  if (p.hasF && p.f.size() != p.s.size()) return HW_A;
  long count = p.hasF ? 2 : 1;
  if (count > r->maxForms) return HW_E;
  r->positions = static_cast<int32_t>(p.s.size());
  r->formCount = static_cast<int32_t>(count);
  w.Put(p.s);
  if (p.hasF) {
    Cps form = p.f;
    FillSame(form, p.s);
    w.Put(form);
  }
  return HW_OK;
}

int Expand(HeadwordForms *r) {
  // The headword, the buffer and the two limits are input and stay; counts from an earlier
  // expansion are cleared so that a failure cannot leave them behind.
  r->formCount = r->positions = r->written = 0;
  r->simpleCombos = r->fullCombos = 0;
  r->openBracket = r->closeBracket = 0;
  memset(r->altCount, 0, sizeof r->altCount);
  memset(r->choice, 0, sizeof r->choice);
  memset(r->runs, 0, sizeof r->runs);
  Parsed p = Parse(r->headword);
  r->slashKind = p.slashKind;
  if (p.status != HW_OK) return p.status;
  // The bracket indexes stay 0 without brackets, which is unambiguous because Parse refuses a "["
  // at index 0.
  if (p.open >= 0) {
    r->openBracket = p.open;
    r->closeBracket = p.close;
  }
  FormWriter w(r->forms, r->maxPositions + 1);
  int status;
  try {
    if (p.slashKind == HW_SLASH_DOUBLE) status = ExpandDouble(p, r, w);
    else if (p.slashKind == HW_SLASH_SINGLE) status = ExpandSingle(p, r, w);
    else status = ExpandPlain(p, r, w);
  } catch (const std::bad_alloc &) {
    status = HW_F;
  }
  // The expanders set the counts before they write, so an allocation failing halfway would
  // otherwise leave counts for forms that were not finished.
  if (status != HW_OK) {
    r->formCount = r->positions = r->written = 0;
    return status;
  }
  // With a buffer this is the number of distinct forms. Without one formCount keeps the number
  // before duplicates are dropped, which is never less than a write would give.
  if (r->forms) r->formCount = r->written = w.written;
  else r->written = 0;
  return HW_OK;
}

// The first form of S (or of F filled from S) whatever the slashes.
Cps FirstFormOf(const Parsed &p, bool simple) {
  // Without an accepted F, S is returned even when the full form is asked for. Parse does not
  // compare the lengths of S and F, hence the bound on k further down.
  bool useF = !simple && p.hasF;
  if (p.slashKind == HW_SLASH_DOUBLE) {
    Runs s = SplitRuns(p.s);
    Cps form = RunForm(s, 0);
    if (!useF) return form;
    Cps full = RunForm(SplitRuns(p.f), 0);
    FillSame(full, form);
    return full;
  }
  Positions s = SplitPositions(p.s);
  Positions parts = useF ? SplitPositions(p.f) : s;
  Cps form;
  for (size_t k = 0; k < parts.size(); ++k) {
    uint32_t c = parts[k][0];
    if (useF && c == kSame && k < s.size()) c = s[k][0];
    form.push_back(c);
  }
  return form;
}

// Lenient split for the display calls: a stored headword that fails the
// checks is still shown as well as it can be.
Parsed ParseLenient(const uint32_t *headword, size_t n) {
  // Copied to add a terminator, since the caller may have cut the text at n.
  Cps h(headword, headword + n);
  h.push_back(0);
  Parsed p = Parse(h.data());
  if (p.status == HW_OK) return p;
  // Falls back to the text before the first bracket as S alone: "ab[cd]" cut after 4 code points
  // is "ab[c", which Parse refuses, and it shows as ab.
  Parsed q;
  size_t end = 0;
  while (end < n && headword[end] != kOpen && headword[end] != kClose) ++end;
  q.s.assign(headword, headword + end);
  for (size_t i = 0; i + 1 < q.s.size(); ++i)
    if (q.s[i] == kSlash && q.s[i + 1] == kSlash) q.slashKind = HW_SLASH_DOUBLE;
  if (q.slashKind == HW_SLASH_NONE && std::find(q.s.begin(), q.s.end(), kSlash) != q.s.end())
    q.slashKind = HW_SLASH_SINGLE;
  return q;
}

// Whether part[i] follows a single '/' (an alternative of the position
// before it) rather than starting a position of its own.
bool IsAlternative(const Cps &part, size_t i) {
  // In "a/b" the b is an alternative; in "a//b" it begins a new run.
  return i >= 1 && part[i - 1] == kSlash && !(i >= 2 && part[i - 2] == kSlash);
}

// Index of the first code point of each position of a part; "//" breaks
// runs but keeps code points in step, so runs line up by index.
std::vector<size_t> MainIndexes(const Cps &part) {
  // "a/bc" gives 0 and 3, "ab//cd" gives 0, 1, 4 and 5.
  std::vector<size_t> at;
  for (size_t i = 0; i < part.size(); ++i)
    if (part[i] != kSlash && !IsAlternative(part, i)) at.push_back(i);
  return at;
}

// Most headwords have no slashes: a form alone, or a simple form with its
// full form in brackets.  Those the general path accepts expand here to
// what it writes, without its allocations; false for any other (which the
// general path then expands, or refuses).
bool ExpandUnslashed(const uint32_t *h, uint32_t *forms, int maxPositions, int maxForms, int *positionsOut,
                     int *formsOut) {
  size_t n = h ? Length(h, HW_MAX_CODEPOINTS + 1) : 0;
  if (n == 0 || n > static_cast<size_t>(HW_MAX_CODEPOINTS)) return false;
  // n stands for "not found", as no index reaches it.
  size_t open = n, close = n;
  for (size_t i = 0; i < n; ++i) {
    if (h[i] == kSlash) return false;
    if (h[i] == kOpen) {
      if (open != n) return false;
      open = i;
    } else if (h[i] == kClose) {
      if (close != n) return false;
      close = i;
    }
  }
  bool full = open != n || close != n;
  size_t positions = n;
  if (full) {
    // "S[F]": S not empty, F as long as S, nothing after "]".
    if (open == n || open == 0 || close != n - 1 || close < open + 2 ||
        close >= static_cast<size_t>(HW_MAX_CODEPOINTS) || close - open - 1 != open)
      return false;
    positions = open;
  }
  int count = full ? 2 : 1;
  // The general path is left to name the status, HW_C or HW_E.
  if (static_cast<long>(positions) > maxPositions || count > maxForms) return false;
  if (forms) {
    std::copy(h, h + positions, forms);
    forms[positions] = 0;
    if (full) {
      // F with "-" taken from S, kept unless it is S again.
      uint32_t *second = forms + static_cast<size_t>(maxPositions) + 1;
      // A second form equal to the first is written but not counted: "ab[--]" gives a count of 1.
      // With forms null this is not tested and the count stays 2, as on the general path.
      bool same = true;
      for (size_t k = 0; k < positions; ++k) {
        uint32_t c = h[open + 1 + k] == kSame ? h[k] : h[open + 1 + k];
        second[k] = c;
        same = same && c == h[k];
      }
      second[positions] = 0;
      if (same) count = 1;
    }
  }
  if (positionsOut) *positionsOut = static_cast<int>(positions);
  if (formsOut) *formsOut = count;
  return true;
}

}  // namespace

const char *HeadwordStatusMessage(int status) {
  if (status < 0 || status >= static_cast<int>(sizeof kMessages / sizeof kMessages[0])) return "?";
  return kMessages[status];
}

// forms needs maxForms slots of maxPositions + 1 code points each, or may be null when just the
// counts are wanted. On failure both counts come back as 0.
int HeadwordExpandForms(const uint32_t *headword, uint32_t *forms, int maxPositions, int maxForms,
                        int *positionsOut, int *formsOut) {
  if (ExpandUnslashed(headword, forms, maxPositions, maxForms, positionsOut, formsOut)) return HW_OK;
  HeadwordForms r;
  memset(&r, 0, sizeof r);
  r.headword = const_cast<uint32_t *>(headword);
  r.forms = forms;
  r.maxPositions = maxPositions;
  r.maxForms = maxForms;
  r.magic = KV_MAGIC;
  int status = Expand(&r);
  if (positionsOut) *positionsOut = status == HW_OK ? r.positions : 0;
  if (formsOut) *formsOut = status == HW_OK ? r.formCount : 0;
  return status;
}

int HeadwordFormsExpand(HeadwordForms *record) {
  KV_CHECK_OR_RETURN(record, HW_F);
  return Expand(record);
}

// On HW_OK the caller owns *out and releases it with HeadwordFormsFree; on failure there is
// nothing to release.
int HeadwordExpandFormsNew(const uint32_t *headword, HeadwordForms **out, int maxPositions, int maxForms) {
  if (!out) return HW_F;
  *out = nullptr;
  if (maxPositions < 0 || maxForms < 0) return HW_E;
  HeadwordForms *r = MemNewRecord<HeadwordForms>();
  if (!r) return HW_F;
  // Room for the headword, "[", a full form as long as it and "]".
  r->headwordCapacity = 2 * HW_MAX_CODEPOINTS + 3;
  r->headword = static_cast<uint32_t *>(MemAlloc(sizeof(uint32_t) * r->headwordCapacity));
  r->forms = static_cast<uint32_t *>(
      MemAlloc(sizeof(uint32_t) * (static_cast<size_t>(maxPositions) + 1) * std::max(maxForms, 1)));
  // Set before the check below, so that HeadwordFormsFree also releases whichever buffer was
  // obtained.
  r->owned = 1;
  if (!r->headword || !r->forms) {
    HeadwordFormsFree(r);
    return HW_F;
  }
  // One code point over the maximum may be copied, so that Expand answers HW_C instead of
  // expanding a headword cut short.
  size_t n = headword ? Length(headword, HW_MAX_CODEPOINTS + 1) : 0;
  std::copy(headword, headword + n, r->headword);
  r->maxPositions = maxPositions;
  r->maxForms = maxForms;
  int status = Expand(r);
  if (status != HW_OK) {
    HeadwordFormsFree(r);
    return status;
  }
  *out = r;
  return HW_OK;
}

void HeadwordFormsFree(HeadwordForms *record) {
  if (!record) return;
  KV_CHECK_OR_RETURN_VOID(record);
  // Buffers supplied from elsewhere are left alone, but the record itself is freed either way, so
  // it must not live on the stack.
  if (record->owned) {
    MemFreeIfAny(record->headword);
    MemFreeIfAny(record->forms);
  }
  MemFreeRecord(record);
}

// out needs count + 1 places, because the 0 follows up to count code points. Only simple == 1
// selects S; other values ask for the full form.
int HeadwordFirstForm(uint32_t *out, int count, const uint32_t *headword, int simple) {
  if (!out || count < 0) return 0;
  out[0] = 0;
  if (!headword) return 0;
  Parsed p = ParseLenient(headword, Length(headword, HW_MAX_CODEPOINTS));
  Cps form = FirstFormOf(p, simple == 1);
  int n = std::min(count, static_cast<int>(form.size()));
  std::copy(form.begin(), form.begin() + n, out);
  out[n] = 0;
  return n;
}

// Unlike in HeadwordFirstForm, size includes the final 0 and any nonzero simple selects S. count
// limits how much of the headword is read.
int HeadwordDisplayForm(uint32_t *out, int size, const uint32_t *headword, int count, int simple) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!headword || count <= 0) return 0;
  Parsed p = ParseLenient(headword, Length(headword, std::min(count, HW_MAX_CODEPOINTS)));
  Cps form = FirstFormOf(p, simple != 0);
  int n = std::min(size - 1, static_cast<int>(form.size()));
  std::copy(form.begin(), form.begin() + n, out);
  out[n] = 0;
  return n;
}

// Swaps the parts, S[F] to F[S], and moves "-" into the new second part: "ab[-c]" becomes
// "ac[-b]". Without a nonempty S and closed brackets the text stays as it is.
int HeadwordRewriteForms(uint32_t *headword, int count) {
  if (!headword || count < 2) return count < 0 ? 0 : count;
  int n = static_cast<int>(Length(headword, count));
  int open = -1, close = -1;
  for (int i = 0; i < n; ++i) {
    if (headword[i] == kOpen && open < 0) open = i;
    else if (headword[i] == kClose && open >= 0 && close < 0) close = i;
  }
  if (open < 1 || close < 0) return n;
  Cps s(headword, headword + open), f(headword + open + 1, headword + close);
  std::vector<size_t> sa = MainIndexes(s), fa = MainIndexes(f);
  // Pairs main characters alone; alternatives travel with their part unchanged.
  for (size_t k = 0; k < fa.size() && k < sa.size(); ++k) {
    if (f[fa[k]] == kSame) {
      f[fa[k]] = s[sa[k]];
      s[sa[k]] = kSame;
    }
  }
  // If S has nothing but "-" and slashes left, it adds nothing to F and the brackets go: "ab[--]"
  // becomes "ab".
  bool sEmpty = std::all_of(s.begin(), s.end(), [](uint32_t c) { return c == kSame || c == kSlash; });
  Cps out = f;
  if (!sEmpty) {
    out.push_back(kOpen);
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(kClose);
  }
  // The result is never longer than the old text, but it can fill count exactly, and then no 0 is
  // written.
  std::copy(out.begin(), out.end(), headword);
  if (static_cast<int>(out.size()) < count) headword[out.size()] = 0;
  return static_cast<int>(out.size());
}

// Puts "-" where F repeats S: "ab[ac]" becomes "ab[-c]" and HW_N reports the change. The forms and
// counts in the record are not recomputed.
int HeadwordMarkSameForms(HeadwordForms *record) {
  KV_CHECK_OR_RETURN(record, HW_F);
  uint32_t *h = record->headword;
  if (!h) return HW_OK;
  int n = static_cast<int>(Length(h, record->headwordCapacity > 0 ? record->headwordCapacity : HW_MAX_CODEPOINTS + 1));
  int open = -1, close = -1;
  for (int i = 0; i < n; ++i) {
    if (h[i] == kOpen && open < 0) open = i;
    else if (h[i] == kClose && open >= 0 && close < 0) close = i;
  }
  if (open < 0 || close < 0) return HW_OK;
  Cps s(h, h + open), f(h + open + 1, h + close);
  std::vector<size_t> sa = MainIndexes(s);
  bool changed = false;
  int pos = -1;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == kSlash) continue;
    // An alternative keeps the position of the character before it, so it is compared with S's
    // main character there, the one ExpandSingle puts back for "-".
    if (!IsAlternative(f, i)) ++pos;
    if (pos < static_cast<int>(sa.size()) && f[i] == s[sa[pos]] && !NeverSame(f[i]) && f[i] != kSame) {
      h[open + 1 + i] = kSame;
      changed = true;
    }
  }
  return changed ? HW_N : HW_OK;
}

// size is the room in the headword in code points. S must not have brackets yet, or Expand refuses
// the result with HW_A; the text stays changed even when Expand fails.
int HeadwordAddFullForm(HeadwordForms *record, int size) {
  KV_CHECK_OR_RETURN(record, HW_F);
  uint32_t *h = record->headword;
  if (!h) return HW_D;
  int n = static_cast<int>(Length(h, size > 0 ? size : 0));
  // Room for S, an F of the same length, two brackets and the 0: "ab" becomes "ab[--]" and needs
  // 7.
  if (2 * n + 3 > size) return HW_C;
  h[n] = kOpen;
  // Slashes are copied so that F splits into the same positions or runs as S.
  for (int i = 0; i < n; ++i) h[n + 1 + i] = (h[i] == ',' || h[i] == kSlash) ? h[i] : kSame;
  h[2 * n + 1] = kClose;
  h[2 * n + 2] = 0;
  return Expand(record);
}
