#!/usr/bin/env python3
"""Checks the checker and the layout model: run with
`python3 tools/dictionaries/test_dictionaries.py` (no network needed)."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dic_format  # noqa: E402
import english  # noqa: E402
import russian  # noqa: E402

EMPTY_ROWS = b"\n" * 12


class LayoutTest(unittest.TestCase):
    def test_full_ranges(self):
        classes, max_words = dic_format.codeword_layout(dic_format.Charset.empty(), 0, 0, True)
        self.assertEqual(classes, (64, 32, 16, 16))
        self.assertEqual(max_words, 559168)
        self.assertEqual(dic_format.codeword_length(64, classes), 1)
        self.assertEqual(dic_format.codeword_length(65, classes), 2)
        self.assertEqual(dic_format.codeword_length(2112, classes), 2)
        self.assertEqual(dic_format.codeword_length(2113, classes), 3)
        self.assertEqual(dic_format.codeword_length(34881, classes), 4)

    def test_cyrillic_letters_force_the_fallback_sizes(self):
        cs = russian.charset(list(russian.ALPHABET))
        # 95 usable bytes remain; the first i with i^3 (95 - 3i) > 9000 is 5.
        self.assertEqual(dic_format.codeword_layout(cs, 0, 9000, True), ((80, 5, 5, 5), 12480))
        # Without capital conversion the capitals go too: 62 bytes, i = 6.
        self.assertEqual(dic_format.codeword_layout(cs, 0, 9000, False), ((44, 6, 6, 6), 11396))

    def test_duplicates_and_short_words_get_no_number(self):
        numbered, short, dup, lost = dic_format.load_numbers([[b"the", b"of", b"the", b"and"]], 100)
        self.assertEqual(numbered, [b"the", b"and"])
        self.assertEqual((short, dup, lost), (1, 1, 0))

    def test_select_skips_words_no_longer_than_their_codeword(self):
        # 3-letter words gain nothing from the 3-byte codewords after 2112.
        ordered = ["w%04d" % i for i in range(2112)] + ["cat", "horse"]
        chosen = english.select(ordered, 3000)
        self.assertNotIn("cat", chosen)
        self.assertEqual(chosen[-1], "horse")

    def test_text_counts_see_words_as_the_encoder_does(self):
        # Case folded, split at every other byte (so "th\xe9" is a 2-letter
        # word), shorter than 3 letters left out.
        counts = english.text_counts([b"The cat, the CAT; a dog's th\xe9", b"cats"])
        self.assertEqual(counts, {"the": 2, "cat": 2, "dog": 1, "cats": 1})
        self.assertEqual(english.by_frequency(counts), ["cat", "the", "cats", "dog"])


class CheckerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def write(self, data, name="wrt-test.dic"):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assert_rejected(self, data, fragment, name="wrt-test.dic", short=False):
        with self.assertRaises(dic_format.CheckError) as caught:
            dic_format.check(self.write(data, name), short=short)
        self.assertIn(fragment, str(caught.exception))

    def test_good_file(self):
        facts = dic_format.check(self.write(b"2\n" + EMPTY_ROWS + b"hello\nworld\n"))
        self.assertTrue(any("max_words 559168" in f for f in facts))

    def test_rejections(self):
        cases = [
            (b"1\n" + EMPTY_ROWS + b"hello", "no line end"),
            (b"2\n" + EMPTY_ROWS + b"hello\n", "line 1 says 2"),
            (b"2\n" + EMPTY_ROWS + b"hello\nhello\n", "listed twice"),
            (b"1\n" + EMPTY_ROWS + b"of\n", "word of 2 bytes"),
            (b"1\n" + EMPTY_ROWS + b"Hello\n", "upper-case"),
            (b"1\n" + EMPTY_ROWS + b"don't\n", "non-letter"),
            (b"1\n" + EMPTY_ROWS + b"hello \n", "bytes after its word"),
            (b"1\n\xc0\xc1\xc2\n\xe0\xe1\xe2\xe3\n" + b"\n" * 10 + b"hello\n", "row 0 lines differ"),
            (b"1\n\xc0\n\xe0\n\n\n\xd0\xd1\n\xf0\xf1\n" + b"\n" * 6 + b"hello\n", "row 2 (lines 6 and 7)"),
            (b"1\n" + b"\n" * 10 + b"Q\nq\n" + b"hello\n", "row 5 (lines 12 and 13) has 1/1 letters, row 0 has 0"),
        ]
        for data, fragment in cases:
            with self.subTest(fragment=fragment):
                self.assert_rejected(data, fragment)

    def test_name_and_role(self):
        self.assert_rejected(b"1\n" + EMPTY_ROWS + b"hello\n", "name and role", name="wrt-short-x.dic")
        self.assert_rejected(b"1\n" + EMPTY_ROWS + b"hello\n", "lower case", name="wrt-English.dic")

    def test_row_choice_follows_letter_weights(self):
        cs = russian.charset(list(russian.ALPHABET))
        text = "мама мыла раму".encode("koi8_r")
        self.assertEqual(dic_format.choose_row(cs, text), 1)
        self.assertEqual(dic_format.choose_row(cs, b"plain ascii"), 5)


if __name__ == "__main__":
    unittest.main()
