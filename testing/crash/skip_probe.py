"""A test file whose only case skips: it neither passes nor fails a run."""
import unittest


class Skipped(unittest.TestCase):
    @unittest.skip("nothing to check here")
    def test_skipped(self):
        self.fail("a skipped case ran")


if __name__ == "__main__":
    unittest.main()
