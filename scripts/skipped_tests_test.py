#!/usr/bin/env python3
"""Runs skipped-tests over the ctest results of testdata/skipped."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def summary(name):
    script = os.path.join(HERE, "skipped-tests")
    results = os.path.join(HERE, "testdata", "skipped", name)
    return subprocess.run([sys.executable, script, results], capture_output=True, text=True)


class SkippedTestsTest(unittest.TestCase):
    def test_each_skipped_test_is_listed_by_name_with_its_reason(self):
        # Passed and failed tests are left out, even where their output has a
        # line like GoogleTest's skip; a reason ends at GoogleTest's next line.
        result = summary("results.xml")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(
            result.stdout.splitlines(),
            [
                "5 tests skipped:",
                "  A.Off: disabled",
                "  Dns.Dig: the kernel refused the group on lo:"
                " / SocketAddr::JoinMulticastGroup - failed",
                '  Netns.Veth: no veth pair can be made (ip, veth) & "so"',
                "  Quiet.Skip: no reason given",
                "  Tun/Pair.Open/1: /dev/net/tun cannot be opened here",
            ],
        )

    def test_a_run_without_skips_says_so(self):
        result = summary("none.xml")
        self.assertEqual(
            (result.returncode, result.stdout, result.stderr), (0, "0 tests skipped.\n", "")
        )

    def test_missing_results_are_an_error(self):
        result = summary("absent.xml")
        self.assertEqual((result.returncode, result.stdout), (2, ""))
        self.assertIn("skipped-tests: cannot read ", result.stderr)


if __name__ == "__main__":
    unittest.main()
