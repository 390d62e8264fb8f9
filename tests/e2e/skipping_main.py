"""The main of every end-to-end script: unittest's, except that a run in which a test was
skipped and none failed ends with exit code 77, each skipped test and its reason on standard
error. ctest runs the scripts with SKIP_RETURN_CODE 77, so a script that could not run all of
its tests shows as skipped, not as passed."""

import sys
import unittest

SKIPPED = 77


def main(**options):
    """Runs the tests of the script named on the command line as unittest.main does (options
    are its own, such as verbosity) and ends the process."""
    result = unittest.main(exit=False, **options).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        # A skip inside a subTest names the subtest; its test is skipped with it.
        for test, reason in sorted({(t.id(), r) for t, r in result.skipped}):
            print("skipped: %s: %s" % (test, reason), file=sys.stderr)
        sys.exit(SKIPPED)
    sys.exit(0)
