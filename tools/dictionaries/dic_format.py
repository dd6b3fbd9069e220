"""Writing and checking dictionary files.

A dictionary file is bytes, one line per LF:
  line 1       the expected word count (decimal)
  lines 2..13  six charset rows, each an upper-case line and a lower-case line;
               position j of every line is the same letter. Row 0 is the
               file's own encoding, rows 1..4 other encodings of the same
               letters, row 5 an ASCII transliteration.
  line 14..    one lower-case word per line in the row-0 encoding, the word
               that should get the shortest codeword first.

The checker reads a file the way the program's loader does and rejects anything
that would make the loader drop a word, renumber words or fail.
"""

import os

ROWS = 6
HEADER_LINES = 1 + 2 * ROWS
MAX_WORD_BYTES = 255
MIN_WORD_BYTES = 3
HASH_BITS = 21

# Bytes that may start or continue a codeword besides 0x80..0xFF are off in
# every stream this program writes, so the layout only ever draws from the
# high half.
HIGH_BYTES = range(0x80, 0x100)


def is_ascii_lower(b):
    return 0x61 <= b <= 0x7A


def is_ascii_upper(b):
    return 0x41 <= b <= 0x5A


class Charset:
    """Six rows of (upper bytes, lower bytes)."""

    def __init__(self, rows):
        if len(rows) != ROWS:
            raise ValueError("a charset has six rows")
        self.rows = [(bytes(u), bytes(l)) for u, l in rows]

    @staticmethod
    def empty():
        return Charset([(b"", b"")] * ROWS)

    def lower_set(self, row):
        return set(self.rows[row][1])

    def upper_set(self, row):
        return set(self.rows[row][0])

    def to_row(self, word, row):
        """Rewrites the row-0 letters of a lower-case word into another row."""
        if row == 0:
            return word
        source = self.rows[0][1]
        target = self.rows[row][1]
        table = {s: t for s, t in zip(source, target)}
        return bytes(table.get(b, b) for b in word)


def serialise(expected_count, charset, words):
    out = bytearray(b"%d\n" % expected_count)
    for upper, lower in charset.rows:
        out += upper + b"\n" + lower + b"\n"
    for w in words:
        out += w + b"\n"
    return bytes(out)


def write(path, expected_count, charset, words):
    data = serialise(expected_count, charset, words)
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return data


# --- reading as the loader does -------------------------------------------

class DicFile:
    def __init__(self, name, expected_count, charset, words, raw_lines, tail_without_lf):
        self.name = name
        self.expected_count = expected_count
        self.charset = charset
        self.words = words
        self.raw_lines = raw_lines  # word lines as they stand (for strictness checks)
        self.tail_without_lf = tail_without_lf


def _up_to_control(line):
    for i, b in enumerate(line):
        if b <= 0x20:
            return line[:i]
    return line


def parse(path):
    with open(path, "rb") as f:
        data = f.read()
    pieces = data.split(b"\n")
    tail = pieces.pop()  # bytes after the last LF: not a line the loader uses
    lines = [p[:-1] if p.endswith(b"\r") else p for p in pieces]
    if len(lines) < HEADER_LINES:
        raise CheckError(f"{path}: {len(lines)} lines, a dictionary needs at least {HEADER_LINES}")
    first = lines[0]
    digits = first.lstrip(b" \t")
    n = 0
    while n < len(digits) and 0x30 <= digits[n] <= 0x39:
        n += 1
    if n == 0:
        raise CheckError(f"{path}: line 1 is not a decimal word count")
    expected = int(digits[:n])
    rows = []
    for r in range(ROWS):
        upper = _up_to_control(lines[1 + 2 * r])
        lower = _up_to_control(lines[2 + 2 * r])
        rows.append((upper, lower))
    raw = lines[HEADER_LINES:]
    words = [_up_to_control(line) for line in raw]
    return DicFile(os.path.basename(path), expected, Charset(rows), words, raw, tail != b"")


class CheckError(Exception):
    pass


# --- codeword layout and word table as the loader builds them --------------

def codeword_layout(charset, row, expected_count, capital_conversion):
    """Class sizes (s1, s2, s3, s4) and max_words for one chosen charset row."""
    removed = set(charset.rows[row][1])
    if not capital_conversion:
        removed |= set(charset.rows[row][0])
    usable = [c for c in HIGH_BYTES if c not in removed]
    c1 = sum(1 for c in usable if c <= 0xBF)
    c2 = sum(1 for c in usable if c <= 0xDF)
    c3 = sum(1 for c in usable if c <= 0xEF)
    c4 = len(usable)
    s = [c1, c2 - c1, c3 - c2, c4 - c3]
    if min(s) < 4:
        n = len(usable)
        q = n // 4
        s = [n - 3 * q, q, q, q]
        for i in range(q):
            if i ** 3 * (n - 3 * i) > expected_count:
                s = [n - 3 * i, i, i, i]
                break
    m2 = s[0] * s[1]
    m3 = m2 * s[2]
    return tuple(s), s[0] + m2 + m3 + m3 * s[3]


def codeword_length(number, classes):
    """Bytes in the codeword of word number `number` (from 1)."""
    s1, s2, s3, _ = classes
    k = number - 1
    if k < s1:
        return 1
    if k < s1 + s1 * s2:
        return 2
    if k < s1 + s1 * s2 + s1 * s2 * s3:
        return 3
    return 4


def word_hash(word):
    h = 0
    for c in word:
        h = (h * 23 + c) & 0xFFFFFFFF
    return h


class HashSlots:
    """The loader's word index: 2^21 slots, three probes per word."""

    MASK = (1 << HASH_BITS) - 1

    def __init__(self):
        self.slots = {}

    def probes(self, word):
        home = word_hash(word) & self.MASK
        n = len(word)
        return (home, (home + 37 * n) & self.MASK, (home + 1369 * n) & self.MASK)

    def has_room(self, word):
        """Whether inserting would not fail for want of a slot."""
        return any(self.slots.get(p) in (None, word) for p in self.probes(word))

    def insert(self, word):
        """'new', 'duplicate' or 'full' (all three slots hold other words)."""
        probes = self.probes(word)
        if any(self.slots.get(p) == word for p in probes):
            return "duplicate"
        for p in probes:
            if p not in self.slots:
                self.slots[p] = word
                return "new"
        return "full"


def load_numbers(word_lists, max_words):
    """Numbers the words of the given files in order (short file first) as
    the loader does. Returns (numbered words, lines skipped as too short,
    duplicates, words lost to full hash slots)."""
    slots = HashSlots()
    numbered = []
    short = dup = lost = 0
    for words in word_lists:
        for w in words:
            if len(numbered) >= max_words:
                break
            if len(w) < MIN_WORD_BYTES:
                short += 1
                continue
            outcome = slots.insert(w)
            if outcome == "duplicate":
                dup += 1
            elif outcome == "full":
                lost += 1
            else:
                numbered.append(w)
    return numbered, short, dup, lost


# --- charset row choice -------------------------------------------------------

def row_scores(charset, text):
    """The loader's score of each row: every letter on a row's two lines adds
    (100 - its position) times its count in the text."""
    counts = [0] * 256
    for b in text:
        counts[b] += 1
    scores = []
    for upper, lower in charset.rows:
        score = 0
        for line in (upper, lower):
            for pos, b in enumerate(line):
                score += (100 - pos) * counts[b]
        scores.append(score)
    return scores


def choose_row(charset, text):
    scores = row_scores(charset, text)
    best = max(range(5), key=lambda r: (scores[r], -r))
    if scores[best] == 0 and charset.rows[5][1]:
        return 5
    return best


def row_sample(charset, row, words):
    """A text of the file's own words in the encoding of one row: word i
    (from 1) comes 1 + 2000 // i times, as word frequencies fall off, and
    every tenth word is capitalised."""
    lower0, upper0 = charset.rows[0][1], charset.rows[0][0]
    to_upper = dict(zip(lower0, upper0))
    out = bytearray()
    n = 0
    for i, w in enumerate(words[:2000], start=1):
        for _ in range(1 + 2000 // i):
            if n % 10 == 0 and w[0] in to_upper:
                w2 = bytes([to_upper[w[0]]]) + w[1:]
            else:
                w2 = w
            rows = charset.rows[row]
            table = {a: b for a, b in zip(lower0 + upper0, rows[1] + rows[0])}
            out += bytes(table.get(b, b) for b in w2) + b" "
            n += 1
    return bytes(out)


# --- the checker -------------------------------------------------------------

def check(path, short=False, companions=()):
    """Checks one file; returns a list of human-readable facts. Raises
    CheckError on the first rule that is broken. `companions` are parsed
    files loaded together with this one (a short file before a main one)."""
    d = parse(path)
    name = os.path.basename(path)
    facts = []
    if not (name.startswith("wrt-") and name.endswith(".dic")):
        raise CheckError(f"{name}: dictionary names have the form wrt-*.dic")
    if name != name.lower():
        raise CheckError(f"{name}: shipped names are lower case, as streams record them")
    is_short = name.startswith("wrt-short-")
    if is_short != short:
        raise CheckError(f"{name}: name and role disagree (short file: {is_short})")
    stem = name[len("wrt-short-") if is_short else len("wrt-"):-len(".dic")]
    if not 0 < len(stem) <= 255:
        raise CheckError(f"{name}: stem length {len(stem)} outside 1..255")
    if d.tail_without_lf:
        raise CheckError(f"{name}: the last line has no line end, so the loader would drop it")

    # charset rows
    cs = d.charset
    u0, l0 = cs.rows[0]
    if len(u0) != len(l0):
        raise CheckError(f"{name}: row 0 lines differ in length ({len(u0)} and {len(l0)})")
    with open(path, "rb") as f:
        head = f.read().split(b"\n")[1:HEADER_LINES]
    for i, line in enumerate(head):
        if _up_to_control(line) != line:
            raise CheckError(f"{name}: line {i + 2} has bytes after its letters")
    for r in range(ROWS):
        upper, lower = cs.rows[r]
        if (upper or lower) and (len(upper) != len(l0) or len(lower) != len(l0)):
            raise CheckError(
                f"{name}: row {r} (lines {2 * r + 2} and {2 * r + 3}) has {len(upper)}/{len(lower)} "
                f"letters, row 0 has {len(l0)}")
        if r < 5:
            if any(b < 0x80 for b in upper + lower):
                raise CheckError(f"{name}: row {r} lists ASCII bytes; ASCII letters are letters anyway")
            if len(set(upper)) != len(upper) or len(set(lower)) != len(lower):
                raise CheckError(f"{name}: row {r} lists a byte twice on one line")
            if set(upper) & set(lower):
                raise CheckError(f"{name}: row {r} has a byte that is both upper and lower case")
        else:
            for u, l in zip(upper, lower):
                if not (is_ascii_lower(l) and u == l - 32):
                    raise CheckError(
                        f"{name}: row 5 must pair ASCII lower-case letters with their capitals "
                        f"(found {bytes([u])!r}/{bytes([l])!r})")
    used_rows = [r for r in range(ROWS) if cs.rows[r][1]]
    for r in used_rows:
        if r < 5:
            winner = choose_row(cs, row_sample(cs, r, d.words))
            if winner != r:
                raise CheckError(f"{name}: a text in the encoding of row {r} would be read with row {winner}")
    facts.append(f"charset rows in use: {used_rows or 'none'} ({len(l0)} letters)")

    # words
    letters0 = set(l0)
    upper0 = set(u0)
    seen = set()
    for i, (w, raw) in enumerate(zip(d.words, d.raw_lines)):
        line_no = HEADER_LINES + 1 + i
        if w != raw:
            raise CheckError(f"{name}: line {line_no} has bytes after its word")
        if not MIN_WORD_BYTES <= len(w) <= MAX_WORD_BYTES:
            raise CheckError(f"{name}: line {line_no}: word of {len(w)} bytes (3..255 get a number)")
        for b in w:
            if not (is_ascii_lower(b) or b in letters0):
                what = "an upper-case letter" if (is_ascii_upper(b) or b in upper0) else "a non-letter"
                raise CheckError(f"{name}: line {line_no}: {w!r} holds {what}; the encoder never looks such a word up")
        if w in seen:
            raise CheckError(f"{name}: line {line_no}: {w!r} listed twice")
        seen.add(w)
    if d.expected_count != len(d.words):
        raise CheckError(f"{name}: line 1 says {d.expected_count} words, the file has {len(d.words)}")
    facts.append(f"{len(d.words)} words, longest {max(map(len, d.words))} bytes")

    # layouts and numbering for every row the loader may pick, with and
    # without capital conversion (it is off for binary-tolerant streams)
    lists_before = [c.words for c in companions]
    main_expected = d.expected_count
    for r in range(ROWS):
        if r > 0 and not cs.rows[r][1]:
            continue
        for capitals in (True, False):
            classes, max_words = codeword_layout(cs, r, main_expected, capitals)
            words = d.words
            before = lists_before
            if r == 5:
                words = [cs.to_row(w, 5) for w in words]
                before = [[c.charset.to_row(w, 5) for w in lst] for c, lst in zip(companions, lists_before)]
            numbered, skipped, dup, lost = load_numbers(before + [words], max_words)
            total = sum(len(x) for x in before) + len(words)
            if lost:
                raise CheckError(f"{name}: row {r}: {lost} words find no free hash slot")
            if skipped:
                raise CheckError(f"{name}: row {r}: {skipped} words shorter than three bytes")
            if len(numbered) + dup < total:
                raise CheckError(
                    f"{name}: row {r}: only {len(numbered)} of {total} words fit in "
                    f"{max_words} codewords")
            if r != 5 and dup and not companions:
                raise CheckError(f"{name}: row {r}: {dup} duplicates")
            facts.append(
                f"row {r}, capital conversion {'on' if capitals else 'off'}: classes "
                f"{'/'.join(map(str, classes))}, max_words {max_words}, numbered {len(numbered)}"
                + (f" ({dup} merged by transliteration or shared with the short file)" if dup else ""))
    return facts
