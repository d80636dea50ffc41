#!/usr/bin/env python3
"""A comm-block peer for the tests: listens on 127.0.0.1 (a free port, printed
first), takes one connection and follows a plan, one step per line:

  read N      read N frames (4-byte big-endian length, then the bytes); each
              is kept as <record>/frame_<k>.bin
  reply FILE  send FILE's bytes with the 32 'Z' of its ReplyTo replaced by the
              BlockName of the last block read
  send FILE   send FILE's bytes as they are
  sleep MS    wait
  await NAME  wait until the test made the file NAME beside the plan
  mark NAME   make the file NAME beside the plan (the test polls for it)
  close       close the connection at once

After the plan it waits until the client closes."""
import os
import re
import socket
import struct
import sys
import time


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def main():
    plan_file, record = sys.argv[1], sys.argv[2]
    folder = os.path.dirname(plan_file)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    count = 0
    block_name = b""
    try:
        for line in open(plan_file).read().splitlines():
            if not line.strip():
                continue
            step, _, arg = line.partition(" ")
            if step == "read":
                for i in range(int(arg)):
                    (length,) = struct.unpack(">I", read_exact(conn, 4))
                    frame = read_exact(conn, length)
                    # whole or not at all for the reader
                    path = os.path.join(record, "frame_%d.bin" % count)
                    with open(path + ".part", "wb") as f:
                        f.write(frame)
                    os.rename(path + ".part", path)
                    count += 1
                    m = re.search(rb"\x09BlockName\x06\x20([0-9A-F]{32})", frame)
                    if i == 0 and m:
                        block_name = m.group(1)
            elif step == "reply":
                conn.sendall(open(arg, "rb").read().replace(b"Z" * 32, block_name))
            elif step == "send":
                conn.sendall(open(arg, "rb").read())
            elif step == "sleep":
                time.sleep(int(arg) / 1000.0)
            elif step == "await":
                while not os.path.exists(os.path.join(folder, arg)):
                    time.sleep(0.001)
            elif step == "mark":
                with open(os.path.join(folder, arg + ".part"), "w"):
                    pass
                os.rename(os.path.join(folder, arg + ".part"), os.path.join(folder, arg))
            elif step == "close":
                conn.close()
                return
        while conn.recv(65536):
            pass
    except (EOFError, ConnectionError):
        pass
    conn.close()


if __name__ == "__main__":
    main()
