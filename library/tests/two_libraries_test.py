#!/usr/bin/env python3
"""Two libraries on one PostgreSQL database behind one balancer, end to end.

A PostgreSQL server of the test's own (pg_server.py), two report_library
processes on one database, a round-robin TCP balancer written here (asyncio:
each connection goes to the next library, and to the other when that one
refuses), and stand-in gateways that upload as the gateway does (HTTP/1.0, a
new connection per request: verify the record GUID, then store, and after
any failure verify again on the next try). Meanwhile one library is killed
(SIGKILL) and started again, twice, each library once, and then the
database server is restarted under both. Then: every report a
gateway had acknowledged is stored exactly once, each gateway's reports are
in the order it sent them, and both libraries serve the same pages.

    two_libraries_test.py --library build/native/bin/report_library
"""
import argparse
import asyncio
import json
import os
import random
import re
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pg_server import PostgresServer  # noqa: E402

PAGE = "/Playtester1_HLClient_Entry.ASP"
GATEWAYS = 6
REPORTS = 40  # per gateway
BOUND = 120  # seconds for anything the test waits for


def wait_for(what, check, bound=BOUND):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.02)
    raise AssertionError(f"timed out waiting for {what}")


class Library:
    """One report_library process on the shared database."""

    def __init__(self, program, database, name, log_folder):
        self.program, self.database, self.name = program, database, name
        self.log = open(os.path.join(log_folder, f"{name}.log"), "ab")
        self.process = None
        self.port = None

    def start(self):
        self.process = subprocess.Popen(
            [self.program, "--database", self.database, "--port", "0"],
            stdout=subprocess.PIPE, stderr=self.log)
        line = self.process.stdout.readline().decode()
        match = re.match(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not match:
            raise AssertionError(f"{self.name} did not start: {line!r} (see {self.log.name})")
        self.port = int(match.group(1))

    def logged_since(self, offset):
        self.log.flush()
        with open(self.log.name, "rb") as log:
            log.seek(offset)
            return log.read()

    def log_size(self):
        return os.path.getsize(self.log.name)

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=BOUND)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Balancer:
    """Round robin over the libraries' current ports, a connection at a time."""

    def __init__(self, libraries):
        self.libraries = libraries
        self.next = 0
        self.port = None
        self.loop = asyncio.new_event_loop()
        self.ready = threading.Event()
        self.connections = [0] * len(libraries)

    async def pipe(self, reader, writer):
        try:
            while data := await reader.read(65536):
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            writer.close()

    async def serve_client(self, client_reader, client_writer):
        for attempt in range(len(self.libraries)):
            index = self.next % len(self.libraries)
            self.next += 1
            try:
                reader, writer = await asyncio.open_connection("127.0.0.1",
                                                               self.libraries[index].port)
            except OSError:
                continue  # that one is down: the next one
            self.connections[index] += 1
            await asyncio.gather(self.pipe(client_reader, writer),
                                 self.pipe(reader, client_writer))
            return
        client_writer.close()

    def run(self):
        asyncio.set_event_loop(self.loop)
        server = self.loop.run_until_complete(
            asyncio.start_server(self.serve_client, "127.0.0.1", 0))
        self.port = server.sockets[0].getsockname()[1]
        self.ready.set()
        self.loop.run_forever()

    def start(self):
        threading.Thread(target=self.run, daemon=True).start()
        self.ready.wait(BOUND)


def http_get(port, target, timeout=10):
    """GET over HTTP/1.0 as the gateway sends it; (status, body) or None on any failure."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(f"GET {target} HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n".encode("latin-1"))
            data = b""
            while chunk := s.recv(65536):
                data += chunk
    except OSError:
        return None
    head, _, body = data.partition(b"\r\n\r\n")
    match = re.match(rb"HTTP/1\.[01] (\d+)", head)
    return (int(match.group(1)), body) if match else None


def guid_of(gateway, n):
    return "{%08X-0000-4000-8000-%012d}" % (gateway, n)


class Gateway(threading.Thread):
    """A stand-in gateway: its queue uploaded strictly in order, a report a tick."""

    def __init__(self, index, port):
        super().__init__(daemon=True)
        self.index, self.port = index, port
        self.acknowledged = []  # GUIDs, in the order their store was acknowledged
        self.failures = 0
        self.sent = 0
        self.error = None

    def upload(self, guid, n):
        verified = http_get(self.port, f"{PAGE}?VerifyRecord={guid.replace('{', '%7B').replace('}', '%7D')}")
        if not verified or verified[0] != 200:
            return False
        if b"!true!" in verified[1]:
            return True  # stored already: its answer was lost
        stored = http_get(self.port, f"{PAGE}?VerifyKey={guid}&vLastName=Gate{self.index}"
                                     f"&vFirstName=Way&vEmailAddress=g{self.index}@example.org"
                                     f"&vGateway={self.index}&vN={n}&vMap=c1a0&vX={n}&vY=1")
        return bool(stored and stored[0] == 200 and b"!true!" in stored[1])

    def run(self):
        try:
            for n in range(REPORTS):
                guid = guid_of(self.index, n)
                deadline = time.monotonic() + BOUND
                while not self.upload(guid, n):
                    self.failures += 1
                    if time.monotonic() > deadline:
                        raise AssertionError(f"gateway {self.index}: report {n} never stored")
                    time.sleep(0.05)  # the gateway's next tick
                self.acknowledged.append(guid)
                self.sent = n + 1
        except BaseException as error:  # reported by the main thread
            self.error = error


def export(port):
    answer = http_get(port, "/_export.jsonl", timeout=60)
    assert answer and answer[0] == 200, f"export from {port}: {answer and answer[0]}"
    return [json.loads(line) for line in answer[1].decode().splitlines() if line.strip()]


def stats(port):
    answer = http_get(port, "/_stats")
    assert answer and answer[0] == 200
    return dict(line.split(" ", 1) for line in answer[1].decode().splitlines() if " " in line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    work = args.work or os.path.dirname(os.path.abspath(args.library))
    os.makedirs(work, exist_ok=True)
    with PostgresServer() as server:
        database = server.create_database("library")
        libraries = [Library(args.library, database, f"two-libraries-{name}", work)
                     for name in ("a", "b")]
        try:
            for library in libraries:
                library.start()
            balancer = Balancer(libraries)
            balancer.start()
            gateways = [Gateway(i, balancer.port) for i in range(GATEWAYS)]
            for gateway in gateways:
                gateway.start()
            kills = 0
            for victim, after in ((libraries[0], REPORTS // 4), (libraries[1], REPORTS // 2)):
                wait_for(f"{after} reports from every gateway",
                         lambda: all(g.sent >= after or g.error or not g.is_alive()
                                     for g in gateways))
                victim.kill()
                kills += 1
                print(f"killed {victim.name} (SIGKILL) after {after} reports a gateway")
                # Some uploads meet the dead library meanwhile (its port refuses).
                wait_for("uploads while one library is down",
                         lambda: all(g.sent >= after + 2 or not g.is_alive() for g in gateways))
                victim.start()
                print(f"started {victim.name} again on port {victim.port}")
            # The database restarted under both libraries: each opens its
            # connections again, and the gateways go on.
            after = 3 * REPORTS // 4
            wait_for(f"{after} reports from every gateway",
                     lambda: all(g.sent >= after or g.error or not g.is_alive() for g in gateways))
            logged = [library.log_size() for library in libraries]
            server.restart()
            print(f"restarted the database server after {after} reports a gateway")
            wait_for("uploads after the database restart",
                     lambda: all(g.sent >= after + 2 or not g.is_alive() for g in gateways))
            for library, offset in zip(libraries, logged):
                wait_for(f"{library.name} opening its connections again",
                         lambda: b"again on a new connection" in library.logged_since(offset))
            for gateway in gateways:
                gateway.join(BOUND * 2)
                assert not gateway.is_alive(), f"gateway {gateway.index} did not finish"
                if gateway.error:
                    raise gateway.error

            # Every acknowledged report stored once, in order per gateway.
            pages = [export(library.port) for library in libraries]
            stored = pages[0]
            guids = [r["guid"] for r in stored]
            assert len(guids) == len(set(guids)), "a GUID stored twice"
            sequences = [r["sequence"] for r in stored]
            assert sequences == sorted(sequences), "export not in arrival order"
            for gateway in gateways:
                mine = [r["guid"] for r in stored if r["fields"].get("vGateway") == str(gateway.index)]
                assert mine == gateway.acknowledged, (
                    f"gateway {gateway.index}: stored {mine} but acknowledged {gateway.acknowledged}")
            assert len(stored) == GATEWAYS * REPORTS, f"{len(stored)} reports stored"

            # Both libraries serve the same pages.
            assert pages[0] == pages[1], "the two libraries export different reports"
            counts = [stats(library.port)["reports"] for library in libraries]
            assert counts == [str(GATEWAYS * REPORTS)] * 2, f"reports per library: {counts}"
            listings = []
            for library in libraries:
                answer = http_get(library.port, "/?order=oldest&field=vGateway&value=3")
                assert answer and answer[0] == 200
                matching = re.search(rb'<span id="matching">(\d+)</span>', answer[1])
                table = re.search(rb'<table class="reports">.*?</table>', answer[1], re.S)
                assert matching and table, answer[1][:500]
                listings.append((int(matching.group(1)), table.group(0)))
            assert listings[0] == listings[1], "the two libraries list different reports"
            assert listings[0][0] == REPORTS, f"{listings[0][0]} reports of gateway 3 listed"
            assert listings[0][1].count(b"<tr") > 1, "no rows in the listing"
            failures = sum(g.failures for g in gateways)
            print(f"two libraries: {len(stored)} reports from {GATEWAYS} gateways, each once and in"
                  f" order; {kills} kills and a database restart, {failures} uploads retried;"
                  f" balancer connections"
                  f" {balancer.connections}; both libraries export the same {len(stored)} reports")
        finally:
            for library in libraries:
                library.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
