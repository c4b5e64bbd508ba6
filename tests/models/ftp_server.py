"""A pyftpdlib server for the FTP client's tests: prints its port, then serves until killed."""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

p = argparse.ArgumentParser()
p.add_argument("--root", required=True)
p.add_argument("--user", default="joe")
p.add_argument("--password", default="secret")
p.add_argument("--cert")                 # explicit TLS with this certificate and key (one PEM)
p.add_argument("--masquerade")           # the address the PASV answer names
p.add_argument("--listing")              # a file whose bytes every LIST answers
p.add_argument("--throttle", type=int)   # bytes per second on data connections
p.add_argument("--log", required=True)   # every command the server received
p.add_argument("--port", type=int, default=0)
args = p.parse_args()

logging.basicConfig(filename=args.log, level=logging.DEBUG, format="%(message)s")

authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

base = FTPHandler
if args.cert:
    from pyftpdlib.handlers import TLS_FTPHandler
    base = TLS_FTPHandler


class Handler(base):
    pass


Handler.authorizer = authorizer
if args.cert:
    Handler.certfile = args.cert
if args.masquerade:
    Handler.masquerade_address = args.masquerade
if args.throttle:
    class Throttled(ThrottledDTPHandler):
        pass
    Throttled.read_limit = args.throttle
    Throttled.write_limit = args.throttle
    if args.cert:
        # TLS data connections need the TLS handler's own DTP class; throttling is for clear text.
        sys.exit("--throttle works without --cert only")
    Handler.dtp_handler = Throttled
if args.listing:
    with open(args.listing, "rb") as f:
        canned = f.read()

    def ftp_LIST(self, path):
        self.push_dtp_data(canned, cmd="LIST")
        return path
    Handler.ftp_LIST = ftp_LIST

server = FTPServer(("127.0.0.1", args.port), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
