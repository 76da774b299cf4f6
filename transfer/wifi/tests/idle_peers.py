# A crowd of idle connections for the Wi-Fi server's tests: opens COUNT
# connections to 127.0.0.1:PORT (every second one sends a request head only in
# part), prints "ready", then waits (60 s at most) for the server to close
# each one and prints "closed N" with how many it closed. It raises its own
# descriptor limit, so the crowd fits whatever the test set for itself.
#   idle_peers.py PORT COUNT
import resource
import socket
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
want = count + 64
if soft != resource.RLIM_INFINITY and soft < want:
    resource.setrlimit(resource.RLIMIT_NOFILE,
                       (want if hard == resource.RLIM_INFINITY else min(want, hard), hard))

peers = []
for i in range(count):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    if i % 2:
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    peers.append(s)
print("ready", flush=True)

deadline = time.monotonic() + 60
closed = 0
for s in peers:
    try:
        s.settimeout(max(0.01, deadline - time.monotonic()))
        if s.recv(1) == b"":
            closed += 1
    except (ConnectionResetError, BrokenPipeError):
        closed += 1
    except socket.timeout:
        pass
    s.close()
print("closed %d" % closed, flush=True)
