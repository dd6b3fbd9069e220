"""A quick model of what the program does with a set of dictionary files, for
ASCII text: which files detection picks, and how many bytes the words take
after the transform. It counts bytes, not compressed size, so it ranks
candidates roughly; the real measurement is the archiver's own at level 5.
Left out: UTF-8 folding, the markup scale of detection's thresholds, and
everything between the words (punctuation, line breaks, escapes).
"""

import os

import dic_format

SAMPLE_ENTRIES = 250
SAMPLE_LENGTH = 10240
SAMPLE_COUNT = 5
PARTIAL_MIN = 4 + 3  # partial_word_bias + 3


def _is_letter(c):
    return 0x41 <= c <= 0x5A or 0x61 <= c <= 0x7A


def _lower(c):
    return c + 32 if 0x41 <= c <= 0x5A else c


class Loaded:
    """Parsed files in directory-listing order (ascending lower-cased name)."""

    def __init__(self, paths):
        self.files = [dic_format.parse(p) for p in sorted(paths, key=lambda p: os.path.basename(p).lower())]
        self.samples = {}
        for d, f in enumerate(self.files):
            entries = 0
            for w in f.words:
                if entries >= SAMPLE_ENTRIES:
                    break
                self.samples.setdefault(w, []).append(d)
                entries += 1
                if any(b in set(f.charset.rows[0][1]) for b in w):
                    # every variant of the last word still goes in
                    for r in range(1, 5):
                        if f.charset.rows[r][1]:
                            self.samples.setdefault(f.charset.to_row(w, r), []).append(d)
                            entries += 1


def detect(loaded, data, previous_short=-1):
    """(main index, short index, chosen hits) as detection would pick them."""
    n = len(data)
    a = n - 2000
    length, count = SAMPLE_LENGTH, SAMPLE_COUNT
    if length * count > a:
        count, length = 1, a
    hits = [0] * len(loaded.files)
    total = 0
    if length > 0:
        for b in range(count):
            pos = 2000 + b * (a // count)
            end = min(pos + length, n)
            word = bytearray()
            for c in data[pos:end] + b" ":
                if _is_letter(c):
                    word.append(_lower(c))
                else:
                    if len(word) > 2:
                        for d in loaded.samples.get(bytes(word), ()):
                            hits[d] += 1
                            total += 1
                    word = bytearray()
    t = length * count
    shorts = [d for d, f in enumerate(loaded.files) if f.name.startswith("wrt-short-")]
    short_hits = sum(hits[d] for d in shorts)
    main_total = total - short_hits
    main = -1
    best = 0.0
    if main_total > 0:
        for d, f in enumerate(loaded.files):
            if d in shorts:
                continue
            p = hits[d] * 100 / main_total
            if p > best:
                best, main = p, d
    short = -1
    best = 0.0
    if short_hits > 0:
        for d in shorts:
            p = hits[d] * (150 if d == previous_short else 100) / short_hits
            if p > best:
                best, short = p, d
    if short >= 0 and (hits[short] < t // 82 or hits[short] < 10 or (main >= 0 and hits[main] >= hits[short])):
        short = -1
    chosen = (hits[main] if main >= 0 else 0) + (hits[short] if short >= 0 else 0)
    if chosen < t // 104 or chosen < 25 or (main < 0 and short < 0):
        return -1, -1, chosen
    return main, short, chosen


def numbering(loaded, main, short):
    """{word: number} for the chosen files (English: no charset letters)."""
    lists = []
    if short >= 0 and main >= 0:
        lists = [loaded.files[short].words, loaded.files[main].words]
    elif main >= 0:
        lists = [loaded.files[main].words]
    elif short >= 0:
        lists = [loaded.files[short].words]
    if not lists:
        return {}, (64, 32, 16, 16)
    expected = loaded.files[main if main >= 0 else short].expected_count
    classes, max_words = dic_format.codeword_layout(dic_format.Charset.empty(), 0, expected, True)
    numbered, _, _, _ = dic_format.load_numbers(lists, max_words)
    return {w: i + 1 for i, w in enumerate(numbered)}, classes


def words_of(data):
    """(word bytes lower-cased, case) in the encoder's splitting."""
    out = []
    word = bytearray()
    case = 0
    for c in data:
        if 0x61 <= c <= 0x7A:
            if word and case == 2:
                out.append((bytes(word), 2))
                word = bytearray()
            if not word:
                case = 0
            word.append(c)
        elif 0x41 <= c <= 0x5A:
            if not word:
                case = 1
            elif case == 1 and len(word) == 1:
                case = 2
            elif case in (0, 1):
                out.append((bytes(word), case))
                word = bytearray()
                case = 1
            word.append(c + 32)
        else:
            if word:
                out.append((bytes(word), case))
                word = bytearray()
    if word:
        out.append((bytes(word), case))
    return out


def word_bytes(data, table, classes):
    """Bytes that the words of `data` take in the transformed text (case
    flags included, everything else left out)."""
    total = 0
    cache = {}
    for w, case in words_of(data):
        key = w
        size = cache.get(key)
        if size is None:
            n = len(w)
            size = n
            if table and n >= 3:
                number = table.get(w)
                if number is not None:
                    size = dic_format.codeword_length(number, classes)
                else:
                    for p in range(n - 1, PARTIAL_MIN - 1, -1):
                        number = table.get(w[:p])
                        if number is not None:
                            size = dic_format.codeword_length(number, classes) + n - p
                            break
                    else:
                        for q in range(n - 1, PARTIAL_MIN - 1, -1):
                            number = table.get(w[n - q:])
                            if number is not None:
                                size = n - q + dic_format.codeword_length(number, classes)
                                break
            cache[key] = size
        total += size + (1 if case else 0)
    return total


def estimate(paths, texts):
    """[(text name, main name, short name, raw word bytes, transformed word
    bytes)] for the given dictionary files and text files."""
    loaded = Loaded(paths)
    rows = []
    previous = -1
    for t in texts:
        with open(t, "rb") as f:
            data = f.read()
        main, short, _ = detect(loaded, data, previous)
        previous = short
        table, classes = numbering(loaded, main, short)
        raw = word_bytes(data, {}, classes)
        done = word_bytes(data, table, classes)
        rows.append((os.path.basename(t),
                     loaded.files[main].name if main >= 0 else "-",
                     loaded.files[short].name if short >= 0 else "-", raw, done))
    return rows
