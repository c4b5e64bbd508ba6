# SPDX-License-Identifier: GPL-3.0-or-later
"""A pyftpdlib server for the FTP client's tests: prints its port, then serves until killed."""
import argparse
import logging
import os
import socket
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

p = argparse.ArgumentParser()
p.add_argument("--root", required=True)
p.add_argument("--user", default="joe")
p.add_argument("--password", default="secret")
p.add_argument("--cert")                 # explicit TLS with this certificate and key (one PEM)
p.add_argument("--implicit", action="store_true")  # with --cert: TLS from the first byte, no AUTH
p.add_argument("--masquerade")           # the address the PASV answer names
p.add_argument("--listing")              # a file whose bytes every LIST answers
p.add_argument("--throttle", type=int)   # bytes per second on data connections
p.add_argument("--log", required=True)   # every command the server received
p.add_argument("--port", type=int, default=0)
p.add_argument("--host", default="127.0.0.1")  # any address of the loopback network
p.add_argument("--refuse-retr", action="append", default=[])  # names whose RETR answers 550
p.add_argument("--refuse-cwd", action="append", default=[])   # folder names whose CWD answers 550
p.add_argument("--refuse-name", action="append", default=[])  # names every command refuses with 501
p.add_argument("--refuse-dele", action="store_true")          # every DELE answers 550
p.add_argument("--byte-names", action="store_true")           # names travel as raw bytes, never replaced
p.add_argument("--endless", action="store_true")  # every CWD succeeds and every folder holds "deeper"
p.add_argument("--mlsd-slinks", action="store_true")  # MLSD types a link "OS.unix=slink:", no target
p.add_argument("--endless-listing", action="append", default=[])  # folder names whose listing never ends
p.add_argument("--listing-of", nargs=2, action="append", default=[],
               metavar=("FOLDER", "FILE"))  # the listing of folders named FOLDER: the bytes of FILE
p.add_argument("--trickle", action="append", default=[])  # names whose listing or download sends a
                                                          # line every 50 ms, without end
p.add_argument("--abor-reply", action="append", default=[])  # the lines that answer ABOR, in order;
                                                               # "none": ABOR is not answered,
                                                               # "drop": the connection is closed,
                                                               # "delay:S": S seconds pass first
p.add_argument("--truncate-listing", nargs=2, action="append", default=[],
               metavar=("FOLDER", "N"))  # the listing of folders named FOLDER: N entries, then the
                                         # end reply of a server that cut it ("226 Output truncated")
p.add_argument("--refuse-stor-prefix")  # STOR of a name starting so answers 553
p.add_argument("--no-rename-over", action="store_true")  # RNTO onto an existing name answers 553
p.add_argument("--refuse-rnto", action="store_true")  # every RNTO answers 550
p.add_argument("--refuse-chmod", action="store_true")  # every SITE CHMOD answers 550
p.add_argument("--drop-control-after", type=int)  # an upload that brought this many bytes ends the
                                                   # session: the control connection is closed
args = p.parse_args()
truncated_listings = {folder: int(n) for folder, n in args.truncate_listing}
listings_of = {}
for folder, path in args.listing_of:
    with open(path, "rb") as f:
        listings_of[folder] = f.read()

logging.basicConfig(filename=args.log, level=logging.DEBUG, format="%(message)s")

authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

base = FTPHandler
if args.cert:
    from pyftpdlib.handlers import TLS_FTPHandler
    base = TLS_FTPHandler


def last_name(arg):
    return arg.rstrip("/").rsplit("/", 1)[-1]


def listing_line(n, mlsd):
    if mlsd:
        return b"type=file;size=1;modify=20240101000000; f%d\r\n" % n
    return b"-rw-r--r-- 1 joe joe 1 Jan 01 2024 f%d\r\n" % n


# Listing lines without end, as fast as the connection takes them.
class EndlessListing:
    def __init__(self, mlsd):
        self.mlsd, self.n = mlsd, 0

    def more(self):
        self.n += 1000
        return b"".join(listing_line(i, self.mlsd) for i in range(self.n - 1000, self.n))


# A line every 50 ms without end: the data keep coming, never fast.
class Trickle(EndlessListing):
    def more(self):
        time.sleep(0.05)
        self.n += 1
        return listing_line(self.n, self.mlsd)


class Handler(base):
    def pre_process_command(self, line, cmd, arg):
        if cmd == "ABOR" and args.abor_reply:
            self.logline("<- %s" % line)
            for reply in args.abor_reply:
                if reply == "drop":
                    self.close()
                    return
                if reply.startswith("delay:"):  # "delay:SECONDS": the next line comes late
                    time.sleep(float(reply[6:]))
                elif reply != "none":
                    self.respond(reply)
            return
        if cmd == "RNTO" and args.no_rename_over and os.path.lexists(self.fs.ftp2fs(arg)):
            self.respond("553 File exists.")
            return
        if (cmd == "RNTO" and args.refuse_rnto) or (
                cmd == "SITE" and args.refuse_chmod and arg.upper().startswith("CHMOD ")):
            self.respond("550 Permission denied.")
            return
        if (cmd == "STOR" and args.refuse_stor_prefix
                and last_name(arg).startswith(args.refuse_stor_prefix)):
            self.respond("553 Could not create file.")
            return
        if arg and last_name(arg) in args.refuse_name:
            self.respond("501 Invalid name.")
            return
        if cmd == "RETR" and last_name(arg) in args.refuse_retr:
            self.respond("550 Permission denied.")
            return
        if cmd == "DELE" and args.refuse_dele:
            self.respond("550 Permission denied.")
            return
        if cmd == "CWD" and last_name(arg) in args.refuse_cwd:
            self.respond("550 Permission denied.")
            return
        if args.mlsd_slinks and cmd == "FEAT":
            self.push("211-Features supported:\r\n MLSD\r\n UTF8\r\n211 End FEAT.\r\n")
            return
        if cmd in ("LIST", "MLSD", "RETR"):
            name = last_name(arg) if cmd == "RETR" else last_name(self.fs.cwd)
            if cmd != "RETR" and name in truncated_listings:
                self.logline("<- %s" % line)
                n = truncated_listings[name]
                self.truncated_to = n
                self.push_dtp_data(b"".join(listing_line(i, cmd == "MLSD") for i in range(n)), cmd=cmd)
                return
            if cmd != "RETR" and name in listings_of:
                self.logline("<- %s" % line)
                self.push_dtp_data(listings_of[name], cmd=cmd)
                return
            endless = cmd != "RETR" and name in args.endless_listing
            if endless or name in args.trickle:
                self.logline("<- %s" % line)
                producer = (EndlessListing if endless else Trickle)(cmd == "MLSD")
                self.push_dtp_data(producer, isproducer=True, cmd=cmd)
                return
        if args.endless and cmd in ("CWD", "PWD", "LIST", "CDUP"):
            self.logline("<- %s" % line)
            self.endless(cmd, arg)
            return
        return super().pre_process_command(line, cmd, arg)

    # The end of a listing the server cut short is told as pure-ftpd tells it.
    def respond(self, resp, *rest, **kw):
        n = getattr(self, "truncated_to", None)
        if n is not None and resp.startswith("226"):
            self.truncated_to = None
            resp = "226-Output truncated to %d matches\r\n226 %d matches total" % (n, n)
        return super().respond(resp, *rest, **kw)

    # A server without end: any folder can be entered and each one lists a folder below it.
    def endless(self, cmd, arg):
        cwd = getattr(self, "fake_cwd", "/")
        if cmd == "CWD":
            self.fake_cwd = arg if arg.startswith("/") else cwd.rstrip("/") + "/" + arg
            self.respond("250 OK.")
        elif cmd == "CDUP":
            self.fake_cwd = cwd.rstrip("/").rsplit("/", 1)[0] or "/"
            self.respond("250 OK.")
        elif cmd == "PWD":
            self.respond('257 "%s" is the current directory.' % cwd)
        else:
            self.push_dtp_data(b"drwxr-xr-x 1 joe joe 0 Jan 01 2024 deeper\r\n", cmd="LIST")


if args.implicit:
    class Implicit(Handler):
        def handle(self):
            self.secure_connection(self.ssl_context)

        def handle_ssl_established(self):
            self._pbsz = True  # the data connections are protected as after "PBSZ 0"
            base.handle(self)
    Handler = Implicit

Handler.authorizer = authorizer
if args.byte_names:
    Handler.unicode_errors = "surrogateescape"
if args.cert:
    Handler.certfile = args.cert
if args.masquerade:
    Handler.masquerade_address = args.masquerade
if args.throttle:
    class Throttled(ThrottledDTPHandler):
        def __init__(self, sock, cmd_channel):
            # A server behind a slow link takes in a window fit for its pace, not the megabytes
            # that the loopback's own tuning would grant: what it received is what it stores soon.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
            super().__init__(sock, cmd_channel)
    Throttled.read_limit = args.throttle
    Throttled.write_limit = args.throttle
    if args.cert:
        # TLS data connections need the TLS handler's own DTP class; throttling is for clear text.
        sys.exit("--throttle works without --cert only")
    Handler.dtp_handler = Throttled
if args.drop_control_after:
    class DropsControl(Handler.dtp_handler):
        def handle_read(self):
            super().handle_read()
            if self.receive and self.tot_bytes_received >= args.drop_control_after and self.cmd_channel.connected:
                self.cmd_channel.log("control connection dropped")
                self.cmd_channel.close()
        handle_read_event = handle_read  # the loop calls this name
    Handler.dtp_handler = DropsControl
if args.listing:
    with open(args.listing, "rb") as f:
        canned = f.read()

    def ftp_LIST(self, path):
        self.push_dtp_data(canned, cmd="LIST")
        return path
    Handler.ftp_LIST = ftp_LIST

if args.mlsd_slinks:
    import os
    import stat
    import time

    # As some servers answer: a link's kind without where it leads, nor whether that is a folder.
    def ftp_MLSD(self, path):
        lines = []
        for name in sorted(os.listdir(path)):
            st = os.lstat(os.path.join(path, name))
            kind = ("OS.unix=slink:" if stat.S_ISLNK(st.st_mode)
                    else "dir" if stat.S_ISDIR(st.st_mode) else "file")
            modify = time.strftime("%Y%m%d%H%M%S", time.gmtime(st.st_mtime))
            lines.append("type=%s;size=%d;modify=%s; %s\r\n" % (kind, st.st_size, modify, name))
        self.push_dtp_data("".join(lines).encode(), cmd="MLSD")
        return path
    Handler.ftp_MLSD = ftp_MLSD

server = FTPServer((args.host, args.port), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
