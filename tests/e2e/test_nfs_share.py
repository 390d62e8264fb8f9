"""A board in a folder that NFS-Ganesha exports to nodes on other machines (an NFSv4.0
client of libnfs), while tovik also runs on the server's own files as a node on that machine
does: the lock passes both ways, a machine that crashes holds the board until its lease ends,
and with the cache setting the sysop's guide gives no update is lost. Each test starts its
server and stops it (share_servers); where it cannot start, the script ends with exit code 77
and the reason (ctest: skipped)."""

import os
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import share_servers  # noqa: E402
from bbs_fixture import Scratch, Settings  # noqa: E402
from share_lock_cases import LOCK_WAIT, MAR5, LockBothWays, finish, start  # noqa: E402

PICK_INDEX = 890  # TOVIK.DAT's pick-list position, two lines on for every run
GROUPS = 400  # pick-list groups of a comment each: the position counts up to 2 * 400 + 1


class NfsShare(LockBothWays, unittest.TestCase):
    GRANTED = "granted"
    REFUSED = "denied NFS4ERR_DENIED"
    RELEASED = "released"

    def serve(self, directory, export_settings=(), core_settings=()):
        return share_servers.Ganesha(self, directory, export_settings, core_settings)

    # A node's machine that stops dead keeps its lock on the server until its lease runs out
    # (here 10 seconds, well inside a run's wait): the run waiting for it then goes on.
    def test_a_crashed_client_holds_the_board_until_its_lease_ends(self):
        s = self.board()
        client = self.serve(s.path, core_settings=["Lease_Lifetime = 10;"]).client()
        self.assertEqual(client.try_lock("TOVIK.LCK"), self.GRANTED)
        client.crash()
        run = start(self, s)
        self.wait_until_waiting(run)
        code, out = finish(run)
        self.assertEqual(code, 0, out)
        self.assertEqual(Settings(s.read("TOVIK.DAT")).calls[79], 101)

    # Local runs and NFS nodes at once, each node's turn as tovik takes it (the lock, TOVIK.DAT
    # read, replaced, the lock let go): every turn raises TOVIK.DAT's pick-list position by
    # two, so the position at the end counts the turns, and a turn that worked from a stale
    # TOVIK.DAT shows as one missing. The server must not serve a TOVIK.DAT from its cache
    # after a local run replaced it: Attr_Expiration_Time = 0, as the guide says.
    def test_local_runs_and_nfs_nodes_lose_no_update(self):
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--dat", "--pick-index", 1,
               "--pck-bytes", "".join("; %d\r\n\r\n" % i for i in range(GROUPS)))
        self.assertEqual(s.run(MAR5)[0], 0)  # the sysop's first run, which makes TOVIK.LCK
        server = self.serve(s.path, ["Attr_Expiration_Time = 0;"])
        clients = [server.client(), server.client()]
        for burst in range(4):
            with self.subTest(burst=burst):
                position = struct.unpack_from("<H", s.read("TOVIK.DAT"), PICK_INDEX)[0]
                runs = [start(self, s) for _ in range(6)]
                try:
                    for turn in range(6):
                        self.node_turn(clients[turn % 2])
                finally:  # no run of this burst goes on into the next
                    results = [finish(run) for run in runs]
                self.assertEqual([code for code, _ in results], [0] * len(runs), results)
                self.assertEqual(struct.unpack_from("<H", s.read("TOVIK.DAT"), PICK_INDEX)[0],
                                 position + 2 * (6 + len(runs)), "updates lost")
                for client in clients:
                    self.assertEqual(client.read("TOVIK.DAT"), s.read("TOVIK.DAT"))

    def node_turn(self, client):
        deadline = time.monotonic() + LOCK_WAIT
        while True:
            answer = client.try_lock("TOVIK.LCK")
            if answer == self.GRANTED:
                break
            self.assertEqual(answer, self.REFUSED)
            self.assertLess(time.monotonic(), deadline, "the NFS node never had its turn")
            time.sleep(0.02)  # a node's pause between two tries, as tovik's
        data = bytearray(client.read("TOVIK.DAT"))
        struct.pack_into("<H", data, PICK_INDEX, struct.unpack_from("<H", data, PICK_INDEX)[0] + 2)
        self.assertEqual(client.replace("TOVIK.DAT", bytes(data)), "replaced")
        self.assertEqual(client.unlock("TOVIK.LCK"), self.RELEASED)


if __name__ == "__main__":
    share_servers.main()
