"""HTTPS: the certificate chain and the host name are verified; the CA bundle
beside the updater ("cacert.pem") adds trusted roots."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from download_common import UpdaterFolderTest, archive, httpserver, md5  # noqa: E402


class TlsVerification(UpdaterFolderTest):
    @classmethod
    def setUpClass(cls):
        cls.certs = tempfile.mkdtemp(prefix="qbcerts_")
        httpserver.make_certificate(cls.certs, "trusted_ca")
        httpserver.make_certificate(cls.certs, "other_ca")
        cls.good = httpserver.make_certificate(cls.certs, "good", "trusted_ca")
        cls.foreign = httpserver.make_certificate(cls.certs, "foreign", "other_ca")
        cls.wrong_host = httpserver.make_certificate(cls.certs, "wrong_host", "trusted_ca",
                                                     san="DNS:elsewhere.invalid")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certs, ignore_errors=True)

    def setUp(self):
        super().setUp()
        shutil.copy(os.path.join(self.certs, "trusted_ca.pem"), self.folder / "cacert.pem")
        self.data = archive(5000)

    def download(self, cert):
        server = self.serve(self.data, tls_cert=cert[0], tls_key=cert[1])
        return server, self.run_probe("engine", server.url(), md5(self.data))

    def test_certificate_from_the_bundled_ca_is_accepted(self):
        server, result = self.download(self.good)
        self.assertEqual((result.int("start"), result.int("check")), (1, 1), result.stdout)
        self.assertEqual((self.folder / "update.zip").read_bytes(), self.data)
        self.assertEqual(len(server.ranges()), 4)

    def test_untrusted_or_misnamed_certificates_are_refused(self):
        for name, cert in (("foreign CA", self.foreign), ("wrong host", self.wrong_host)):
            with self.subTest(name):
                self.setUp()
                _, result = self.download(cert)
                self.assertEqual(result.int("start"), -1, result.stdout)
                self.assertEqual(len(result.lines("get content leagth error, strerr: ")), 3)
                self.assertFalse((self.folder / "update.zip").exists())


if __name__ == "__main__":
    unittest.main()
