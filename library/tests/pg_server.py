#!/usr/bin/env python3
"""A PostgreSQL server of the test's own, for the Python and shell tests.

initdb in a temporary folder owned by the `postgres` system user (the tests
run as root, which PostgreSQL refuses to run as), pg_ctl on a Unix socket in
that folder and a free loopback port; stopped and removed at the end.

    with PostgresServer() as server:
        uri = server.create_database("library")

From a shell:  pg_server.py start FOLDER   (prints the server's base URI)
               pg_server.py createdb FOLDER NAME   (prints the database's URI)
               pg_server.py stop FOLDER
Without Debian's postgresql package it fails, saying so: never a silent skip.
"""
import glob
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile

SERVER_USER = "postgres"


class PostgresMissing(RuntimeError):
    pass


def bin_folder():
    """initdb's folder of the newest PostgreSQL installed."""
    found = glob.glob("/usr/lib/postgresql/*/bin/initdb")
    if not found:
        raise PostgresMissing(
            "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb): "
            "run scripts/install-deps, which installs Debian's postgresql")
    return os.path.dirname(max(found, key=lambda p: int(p.split("/")[4])))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def as_server_user(argv):
    """Runs a PostgreSQL program as the server's user (as ourselves when not root)."""
    if os.geteuid() == 0:
        argv = ["runuser", "-u", SERVER_USER, "--"] + argv
    return subprocess.run(argv,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=120)


class PostgresServer:
    def __init__(self, folder=None, port=None):
        self.bin = bin_folder()
        self.folder = folder
        self.port = port

    def start(self):
        self.folder = tempfile.mkdtemp(prefix="library-pg-")
        if os.geteuid() == 0:
            user = pwd.getpwnam(SERVER_USER)
            os.chown(self.folder, user.pw_uid, user.pw_gid)
        try:
            init = as_server_user([f"{self.bin}/initdb", "-D", f"{self.folder}/data", "-A",
                                   "trust", "-U", "postgres", "-E", "UTF8",
                                   "--locale=C.UTF-8", "--no-sync"])
            if init.returncode:
                raise RuntimeError("initdb failed:\n" + init.stdout)
            self.port = free_port()
            options = (f"-p {self.port} -k {self.folder} -c listen_addresses=127.0.0.1"
                       " -c max_connections=200")
            started = as_server_user([f"{self.bin}/pg_ctl", "-D", f"{self.folder}/data", "-l",
                                      f"{self.folder}/server.log", "-o", options, "-w", "-t",
                                      "60", "start"])
            if started.returncode:
                with open(f"{self.folder}/server.log") as log:
                    raise RuntimeError("pg_ctl start failed:\n" + started.stdout + log.read())
        except BaseException:
            self.stop()
            raise
        return self

    def base_uri(self):
        return f"postgresql://postgres@127.0.0.1:{self.port}/"

    def create_database(self, name):
        assert name.replace("_", "").isalnum(), name
        made = as_server_user(["psql",
                               "-h", self.folder, "-p", str(self.port), "-U", "postgres",
                               "-v", "ON_ERROR_STOP=1", "-c",
                               f"CREATE DATABASE {name} TEMPLATE template0", "postgres"])
        if made.returncode:
            raise RuntimeError(f"cannot create database {name}:\n{made.stdout}")
        return self.base_uri() + name

    def restart(self):
        """Restarts the server as an administrator does: every session is closed."""
        restarted = as_server_user([f"{self.bin}/pg_ctl", "-D", f"{self.folder}/data", "-l",
                                    f"{self.folder}/server.log", "-m", "fast", "-w", "-t", "60",
                                    "restart"])
        if restarted.returncode:
            raise RuntimeError("pg_ctl restart failed:\n" + restarted.stdout)

    def stop(self):
        if not self.folder:
            return
        if os.path.exists(f"{self.folder}/data/postmaster.pid"):
            as_server_user([f"{self.bin}/pg_ctl", "-D", f"{self.folder}/data", "-m",
                            "immediate", "-w", "stop"])
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        self.stop()


def _from_folder(folder):
    with open(f"{folder}/port") as f:
        return PostgresServer(folder, int(f.read()))


def main(argv):
    if len(argv) >= 1 and argv[0] == "start":
        server = PostgresServer().start()
        with open(f"{server.folder}/port", "w") as f:
            f.write(str(server.port))
        print(server.folder)
        print(server.base_uri())
        return 0
    if len(argv) == 3 and argv[0] == "createdb":
        print(_from_folder(argv[1]).create_database(argv[2]))
        return 0
    if len(argv) == 2 and argv[0] == "stop":
        _from_folder(argv[1]).stop()
        return 0
    print("usage: pg_server.py start | createdb FOLDER NAME | stop FOLDER", file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (PostgresMissing, RuntimeError) as error:
        print(f"pg_server.py: {error}", file=sys.stderr)
        sys.exit(1)
