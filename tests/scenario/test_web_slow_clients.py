"""The operator reaches the web pages past peers that connect and send
nothing or dribble, and a request too large for the server is refused with
a status instead of silence, on both programs, with real sockets from the
peers' side."""

import shutil
import socket
import time
import unittest

import vmbench
import webclient

BUILD = vmbench.build_arg()
SERVER = ("_HttpThread",)


def get_index(bench):
    return webclient.exchange(bench, b"GET /index.htm HTTP/1.0\r\nHost: %s\r\n\r\n" % vmbench.BOARD_ADDR.encode())


class WebSlowClients(unittest.TestCase):

    def check(self, prog):
        root = webclient.board_root_with_pages()
        self.addCleanup(shutil.rmtree, root, True)
        with vmbench.Bench(BUILD, prog=prog, root=root) as b:
            webclient.wait_server(b)
            filler = "X-Filler: " + "f" * 2500 + "\r\n"
            # (what, request, status line); the peer waits for the answer,
            # which comes at once, not at the slot's deadline, but late by
            # as long as the server and this test's side of the request
            # waited for a CPU meanwhile.
            for what, request, status in [
                ("long header", "GET /index.htm HTTP/1.0\r\n" + filler + "\r\n",
                 b"HTTP/1.0 431 Request Header Fields Too Large\r\n"),
                ("long cookie, header unended", "GET /index.htm HTTP/1.0\r\nCookie: " + "c" * 2500,
                 b"HTTP/1.0 431 Request Header Fields Too Large\r\n"),
                ("long request line", "GET /" + "a" * 2500 + ".htm HTTP/1.0\r\n\r\n",
                 b"HTTP/1.0 400 Bad Request\r\n"),
            ]:
                before = vmbench.request_delays_ms(b, SERVER)
                t0 = time.monotonic()
                status_line, fields, body = webclient.split(webclient.exchange(b, request.encode()))
                took = time.monotonic() - t0
                waited = vmbench.waited_ms(before, vmbench.request_delays_ms(b, SERVER))
                self.assertEqual((status_line + "\r\n").encode(), status, what)
                self.assertEqual(int(fields["content-length"]), len(body), what)
                self.assertLess(took, 2 + waited / 1000, (what, took, waited))

            # Idle peers, then peers that dribble a request line, hold every
            # slot they can get: the operator's page still comes at once.
            for what, first in [("idle", b""), ("slow", b"GET /ind")]:
                crowd = []
                for _ in range(10):
                    s = b.peer_socket(type=socket.SOCK_STREAM)
                    s.settimeout(5)
                    s.connect((vmbench.BOARD_ADDR, 80))
                    if first:
                        s.sendall(first)
                    crowd.append(s)
                # Late by no more than the server and this test's side of
                # the request waited for a CPU meanwhile: held slots would
                # keep it out 5 s.
                before = vmbench.request_delays_ms(b, SERVER)
                t0 = time.monotonic()
                answer = get_index(b)
                took = time.monotonic() - t0
                waited = vmbench.waited_ms(before, vmbench.request_delays_ms(b, SERVER))
                # A board started again meanwhile answers late by its
                # start-up and the peer's SYN resends, which no CPU wait
                # explains: that is told as such.
                self.assertEqual([], b.ends(), (what, "the board was started again"))
                status_line, fields, body = webclient.split(answer)
                self.assertEqual(status_line, "HTTP/1.0 200 OK", what)
                self.assertEqual(int(fields["content-length"]), len(body), what)
                self.assertLess(took, 1.0 + waited / 1000, (what, took, waited))
                for s in crowd:
                    s.close()

    def test_main_program(self):
        self.check("vmboard")

    def test_older_program(self):
        self.check("vmboard-legacy")


if __name__ == "__main__":
    vmbench.run_tests()
