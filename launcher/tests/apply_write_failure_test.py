"""The archive reader when writing a target file fails: the disk is full for that file.

The helper runs with a file size limit: a write that would make a file larger fails the
way a full disk does."""
import io
import os
import shutil
import unittest
import zipfile

import qbtest
import zipdamage


class WriteFailure(unittest.TestCase):
    def test_failed_write_gives_0x400_keeps_the_old_file_and_the_other_entries_are_written(self):
        with qbtest.TempDir() as folder:
            helper = folder / "apply_helper.exe"
            shutil.copy(qbtest.binary("apply_helper.exe"), helper)
            buffer = io.BytesIO()
            with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
                z.writestr("before.txt", b"first")
                z.writestr("full.bin", os.urandom(40000))
                z.writestr("after.txt", b"last")
            (folder / "update.zip").write_bytes(buffer.getvalue())
            old = os.urandom(3000)
            (folder / "full.bin").write_bytes(old)
            # A crash of the helper raises qbtest.ProgramCrashed.
            done = qbtest.run(helper, "extract", cwd=folder, timeout=120, preexec_fn=zipdamage.write_limit(20000))
            self.assertEqual(done.returncode, 0)
            codes = dict(line.split() for line in done.stdout.decode("latin-1").splitlines())
            self.assertEqual(codes, {"0": "0", "1": "400", "2": "0"})
            self.assertEqual((folder / "before.txt").read_bytes(), b"first")
            self.assertEqual((folder / "after.txt").read_bytes(), b"last")
            self.assertEqual((folder / "full.bin").read_bytes(), old)
            self.assertEqual(sorted(p.name for p in folder.iterdir()),
                             ["after.txt", "apply_helper.exe", "before.txt", "full.bin", "update.zip"])


if __name__ == "__main__":
    unittest.main()
