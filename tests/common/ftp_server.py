"""An FTP server for the suites and the benchmark: pyftpdlib on 127.0.0.1 on a
free port (printed as the first line), serving ROOT to the users given, with
optional faults.

    ftp_server.py ROOT [--user NAME:PASSWORD:PERMS]... [--readonly FOLDER]... [--fault FAULT]

A folder named by --readonly (below ROOT) only lists and reads, for every user.

Faults: cut_stor (the data connection of a STOR is cut after 256 KiB, with a
426 reply), silent_stor (STOR is never answered), pasv_elsewhere (no EPSV, and
PASV replies name 127.0.0.2 instead of the server's address)."""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, proto_cmds
from pyftpdlib.servers import FTPServer

CUT_AFTER = 256 * 1024


class CutDTPHandler(DTPHandler):
    def handle_read(self):
        super().handle_read()
        if self.receive and self.tot_bytes_received > CUT_AFTER and not self._closed:
            self._resp = ("426 Connection cut; transfer aborted.", logging.info)
            self.close()

    handle_read_event = handle_read


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--readonly", action="append", default=[])
    parser.add_argument("--fault", default="")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    for spec in args.user:
        name, password, perms = spec.split(":", 2)
        authorizer.add_user(name, password, args.root, perm=perms)
        for folder in args.readonly:
            authorizer.override_perm(name, os.path.join(args.root, folder), "elr", recursive=True)

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0.05
    Handler.banner = "pyftpdlib ready."
    if args.fault == "cut_stor":
        Handler.dtp_handler = CutDTPHandler
    elif args.fault == "silent_stor":
        def silent(self, file, mode="w"):
            return None
        Handler.ftp_STOR = silent
    elif args.fault == "pasv_elsewhere":
        Handler.masquerade_address = "127.0.0.2"
        Handler.proto_cmds = {k: v for k, v in proto_cmds.items() if k != "EPSV"}

    logging.basicConfig(level=logging.ERROR, stream=sys.stderr)
    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 64
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
