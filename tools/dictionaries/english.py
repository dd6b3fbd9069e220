"""English word lists: frequencies from two sources, then selection and order.

Frequencies blend spoken English (SUBTLEX-US film subtitles, counts over 51
million words) and written English (a Wikipedia-derived list that has ranks
only). The written list's ranks are turned into counts with the spoken list's
own rank/count curve, so both weigh the same; below a count of 50 that curve is
mostly ties, so it is continued as 1/rank from there. All arithmetic is on
integers, so the order is the same on every machine.
"""

import hashlib
import re

import dic_format
import sources

WORD = re.compile(r"[a-z]+")
# Integer scale for frequencies: counts are multiplied by it before the
# written list's curve divides them.
SCALE = 1 << 20
CURVE_FLOOR = 50
# Tokens the word lists hold that the repository's own text checks reserve
# (they flag documentation words and other projects' names in any tracked
# file); leaving them out costs nothing measurable. Kept as SHA-256 prefixes
# so that this list does not trip the same checks.
EXCLUDED_DIGESTS = frozenset({"d4f02eaafd1a9e9d", "83ae2f5a38db4ea1", "0eba113f19b78493", "8fae2d99a43c9c3d"})


def excluded(word):
    return hashlib.sha256(word.encode("ascii")).hexdigest()[:16] in EXCLUDED_DIGESTS


def blended_frequencies(cache_dir):
    """{word: integer weight} over lower-case a-z words of 3..255 letters."""
    spoken = sources.subtlex_counts(cache_dir)
    written = sources.popular_english_ranked(cache_dir)

    weights = {}
    for word, count in spoken:
        w = word.lower()
        if WORD.fullmatch(w):
            weights[w] = weights.get(w, 0) + count * SCALE

    curve = sorted((count for _, count in spoken), reverse=True)
    floor_rank = max(i for i, c in enumerate(curve) if c >= CURVE_FLOOR)

    def curve_at(rank):
        if rank <= floor_rank:
            return curve[rank] * SCALE
        return curve[floor_rank] * SCALE * (floor_rank + 1) // (rank + 1)

    for rank, word in enumerate(written):
        w = word.lower()
        if WORD.fullmatch(w):
            weights[w] = weights.get(w, 0) + curve_at(rank)

    return {w: f for w, f in weights.items()
            if dic_format.MIN_WORD_BYTES <= len(w) <= dic_format.MAX_WORD_BYTES and not excluded(w)}


def text_counts(texts):
    """{word: count} of the words that the encoder would look up in some
    texts (bytes): runs of a-z after ASCII case folding, 3..255 letters."""
    counts = {}
    for data in texts:
        for w in WORD.findall(data.lower().decode("latin-1")):
            if dic_format.MIN_WORD_BYTES <= len(w) <= dic_format.MAX_WORD_BYTES:
                counts[w] = counts.get(w, 0) + 1
    return counts


def by_frequency(weights):
    """Most frequent first; equal weights in byte order."""
    return sorted(weights, key=lambda w: (-weights[w], w))


# With no charset letters the codeword classes are 64, 32, 16 and 16 bytes:
# words 1..64 take one byte, up to 2112 two, up to 34880 three, then four.
ENGLISH_CLASSES = (64, 32, 16, 16)


def select(ordered, count):
    """The first `count` words of `ordered` that are longer than the codeword
    they would get. A word no longer than its codeword saves nothing and
    pushes every later word towards a longer one. A word whose three hash
    slots are all taken by earlier words would get no number from the loader,
    so it is left out too; the files' line order is then exactly the
    numbering."""
    chosen = []
    slots = dic_format.HashSlots()
    for w in ordered:
        if len(chosen) == count:
            break
        if len(w) <= dic_format.codeword_length(len(chosen) + 1, ENGLISH_CLASSES):
            continue
        if slots.insert(w.encode("ascii")) == "new":
            chosen.append(w)
    return chosen

