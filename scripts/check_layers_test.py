#!/usr/bin/env python3
"""Runs check-layers over the small trees of testdata/layers."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def check(tree):
    script = os.path.join(HERE, "check-layers")
    root = os.path.join(HERE, "testdata", "layers", tree)
    return subprocess.run([sys.executable, script, root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_tree_in_order_passes_silently(self):
        # Holds a same-row include, a test helper used by a test, a test reaching a higher row
        # of its own top folder and an include of a missing file.
        result = check("pass")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_each_fault_is_named_by_file_and_line(self):
        # A test may reach up within its own top folder (top/high), never into another.
        result = check("fail")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(
            result.stdout.splitlines(),
            [
                "base/base.h:3: includes top/top.h upward:"
                " base (mrv_base) stands below top (mrv_top)",
                "base/base_test.cpp:3: includes top/top.h upward:"
                " base (mrv_base) stands below top (mrv_top)",
                "stray/stray.h:3: folder stray is in no row of the layer table",
                "top/top.cpp:4: includes base/testing/helper.h:"
                " base/testing (test only) is for test sources only, not library code",
                "base/base.h:3: includes top/top.h, and top/top.cpp:3 includes base/base.h:"
                " top-level folders base and top include each other",
            ],
        )

    def test_top_level_folders_including_each_other_are_one_fault(self):
        # Every include follows a row, yet a/high reaches b, which reaches a/low. Only the
        # first include each way is named. a reaches c only from a test and a test-only
        # folder, while c includes a/high: not a pair.
        result = check("mutual")
        self.assertEqual(
            (result.returncode, result.stdout),
            (
                1,
                "a/high/high.h:3: includes b/b.h, and b/b.cpp:3 includes a/low/low.h:"
                " top-level folders a and b include each other\n",
            ),
        )

    def test_row_naming_a_row_above_it_is_refused(self):
        result = check("unordered")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(
            result.stdout,
            "docs/layers.md:6: may include top, but top stands above it (line 7);"
            " rows go bottom up\n",
        )


if __name__ == "__main__":
    unittest.main()
