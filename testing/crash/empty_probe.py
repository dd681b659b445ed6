"""A test file with no cases: it neither passes nor fails a run."""
import unittest

if __name__ == "__main__":
    unittest.main()
