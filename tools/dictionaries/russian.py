"""The Russian dictionary: charset rows in five single-byte Cyrillic encodings
plus an ASCII transliteration, and the word list.

Row 0 (the file's own encoding) is Windows-1251; rows 1..4 are KOI8-R, IBM 866,
ISO 8859-5 and Mac Cyrillic. The loader picks the row whose letters score
highest in the text, each letter weighing (100 - its position on the line)
times its count. Every row covers much the same bytes (the lower-case letters
of one encoding are the capitals of another), so the rows are told apart only
by those weights: listing the letters most frequent first gives the text's own
encoding the highest score.

Row 5 is ISO 9 with its diacritics dropped, one ASCII letter per Cyrillic
letter (the loader replaces byte for byte); ISO 9 writes the two signs as
primes, which are not letters, so they become j, as the soft sign does in
several Latin alphabets for Slavic languages.
"""

import re

import dic_format
import sources

ALPHABET = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
ENCODINGS = ("cp1251", "koi8_r", "cp866", "iso8859_5", "mac_cyrillic")
TRANSLITERATION = dict(zip(ALPHABET, "abvgdeezzijklmnoprstufhccssjyjeua", strict=True))
WORD = re.compile("[" + ALPHABET + "]+")
# Zipf weights from ranks; an integer numerator keeps the letter order exact.
RANK_WEIGHT = 10 ** 15


def letters_by_frequency(ranked):
    """The alphabet, most frequent letter first, from the ranked word list
    weighted as 1/rank; ties in alphabetical order."""
    weight = {c: 0 for c in ALPHABET}
    for rank, word in enumerate(ranked, start=1):
        share = RANK_WEIGHT // rank
        for c in word:
            if c in weight:
                weight[c] += share
    return sorted(ALPHABET, key=lambda c: (-weight[c], ALPHABET.index(c)))


def charset(letter_order):
    lower = "".join(letter_order)
    upper = lower.upper()
    rows = [(upper.encode(e), lower.encode(e)) for e in ENCODINGS]
    translit = "".join(TRANSLITERATION[c] for c in lower)
    rows.append((translit.upper().encode("ascii"), translit.encode("ascii")))
    return dic_format.Charset(rows)


def words(cache_dir):
    """(charset, [word bytes in row 0]) for the whole list."""
    ranked = [w for w in sources.russian_ranked(cache_dir) if WORD.fullmatch(w)]
    cs = charset(letters_by_frequency(ranked))
    candidates = []
    seen = set()
    for w in ranked:
        if len(w) >= dic_format.MIN_WORD_BYTES and w not in seen:
            seen.add(w)
            candidates.append(w.encode("cp1251"))
    return cs, candidates


def select(cs, candidates, count):
    """The first `count` words longer than the codeword they would get (see
    english.select). The
    codeword classes depend on the expected word count written in line 1, so
    the choice is repeated until that count stays the same."""
    expected = min(count, len(candidates))
    while True:
        classes, _ = dic_format.codeword_layout(cs, 0, expected, True)
        chosen = []
        slots = dic_format.HashSlots()
        translit_slots = dic_format.HashSlots()
        for w in candidates:
            if len(chosen) == count:
                break
            if len(w) <= dic_format.codeword_length(len(chosen) + 1, classes):
                continue
            # Every word must find a slot both as it stands and transliterated
            # (as row 5 loads it); a transliteration that repeats an earlier
            # one is merely merged by the loader.
            t = cs.to_row(w, 5)
            if not (slots.has_room(w) and translit_slots.has_room(t)):
                continue
            slots.insert(w)
            translit_slots.insert(t)
            chosen.append(w)
        if len(chosen) == expected:
            return chosen
        expected = len(chosen)
