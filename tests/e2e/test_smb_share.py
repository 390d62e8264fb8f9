"""A board in a folder that Samba shares with nodes on other machines (an SMB 3 client), while
tovik also runs on the server's own files as a node on that machine does: the lock passes both
ways, and the settings the sysop's guide asks for are tried, and the one it warns of, whose
failure the test shows. Each test starts its server and stops it (share_servers); where it
cannot start, the script ends with exit code 77 and the reason (ctest: skipped)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
import share_servers  # noqa: E402
from bbs_fixture import Settings, lock_held_on  # noqa: E402
from share_lock_cases import MAR5, LockBothWays, finish, start  # noqa: E402


class SmbShare(LockBothWays, unittest.TestCase):
    GRANTED = share_servers.STATUS_SUCCESS
    REFUSED = share_servers.STATUS_LOCK_NOT_GRANTED
    RELEASED = share_servers.STATUS_SUCCESS

    def serve(self, directory, settings=()):
        return share_servers.Samba(self, directory, settings)

    # The setting the guide warns of: smbd keeps its clients' locks to itself, and so does not
    # see the local runs' either (the lock then stands between SMB clients alone).
    def test_without_posix_locking_the_lock_does_not_pass(self):
        s = self.board()
        client = self.serve(s.path, ["posix locking = no"]).client()
        self.assertEqual(client.try_lock("TOVIK.LCK"), share_servers.STATUS_SUCCESS)
        code, out = s.run(MAR5, ["FORCE"])
        self.assertEqual(code, 0, out)  # it went through, while the client held the lock
        self.assertEqual(Settings(s.read("TOVIK.DAT")).calls[79], 101)
        self.assertEqual(client.unlock("TOVIK.LCK"), share_servers.STATUS_SUCCESS)

        lease = bbs_fixture.Lease(s.file("SYSINFO.BBS"))
        self.addCleanup(lease.release)
        run = start(self, s)
        lease.wait_for_opener()
        self.assertTrue(lock_held_on(s.file("TOVIK.LCK")))
        self.assertEqual(client.try_lock("TOVIK.LCK"), share_servers.STATUS_SUCCESS)
        lease.release()
        self.assertEqual(finish(run)[0], 0)

    # A client that caches TOVIK.DAT (an oplock) must hear of a local run that replaces it.
    # With kernel oplocks smbd holds a kernel lease for the client: the run's open of TOVIK.DAT
    # breaks the client's oplock and waits until the client has let go, and smbd gives no
    # client a cache the kernel cannot break (no level II oplock, no SMB 3 lease). Without
    # them the client is never told, and the handle it keeps reads the old record.
    def test_kernel_oplocks_tell_a_caching_client_of_a_local_run(self):
        from impacket import smb3structs as s3
        for kernel_oplocks in (True, False):
            with self.subTest(kernel_oplocks=kernel_oplocks):
                s = self.board()
                server = self.serve(s.path, ["kernel oplocks = %s"
                                             % ("yes" if kernel_oplocks else "no")])
                client = server.client()
                # The caches the kernel cannot break: a level II oplock, an SMB 3 lease.
                probe, level_two = client.open_cached("TOVIK.DAT", s3.SMB2_OPLOCK_LEVEL_II)
                client.close_file(probe)
                probe, lease = client.open_leased("TOVIK.DAT")
                client.close_file(probe)
                everything = (s3.SMB2_LEASE_READ_CACHING | s3.SMB2_LEASE_HANDLE_CACHING
                              | s3.SMB2_LEASE_WRITE_CACHING)
                self.assertEqual((level_two, lease), (s3.SMB2_OPLOCK_LEVEL_NONE, 0)
                                 if kernel_oplocks else (s3.SMB2_OPLOCK_LEVEL_II, everything))

                cached, granted = client.open_cached("TOVIK.DAT", s3.SMB2_OPLOCK_LEVEL_BATCH)
                self.assertEqual(granted, s3.SMB2_OPLOCK_LEVEL_BATCH)
                old = client.read(cached, bbs_fixture.SETTINGS_SIZE)
                inode = os.stat(s.file("TOVIK.DAT")).st_ino
                run = start(self, s)
                if kernel_oplocks:
                    self.assertEqual(client.oplock_break(), s3.SMB2_OPLOCK_LEVEL_NONE)
                    # Not replaced yet (and not opened here: that would wait for the client
                    # too).
                    self.assertIsNone(run.poll(), "the run did not wait for the client")
                    self.assertEqual(os.stat(s.file("TOVIK.DAT")).st_ino, inode)
                    self.assertEqual(client.acknowledge_break(cached),
                                     share_servers.STATUS_SUCCESS)
                    self.assertEqual(finish(run)[0], 0)
                else:
                    self.assertEqual(finish(run)[0], 0)
                    self.assertEqual(client.notices_so_far(), [])
                    self.assertEqual(client.read(cached, bbs_fixture.SETTINGS_SIZE), old)
                self.assertEqual(Settings(s.read("TOVIK.DAT")).calls[79], 101)
                server.stop()


if __name__ == "__main__":
    share_servers.main()
