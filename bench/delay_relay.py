#!/usr/bin/python3
"""TCP relay that makes a loopback server look far away.

Every chunk waits half the round-trip delay in each direction before it is
passed on, in order, so each request and its answer cost one round trip more,
while a stream of data still flows at full speed (chunks are delayed, not
spaced out). Used by the benchmarks to put the SFTP server at a distance.

  delay_relay.py --listen HOST:PORT --to HOST:PORT --rtt-ms 20 [--port-file FILE]

PORT 0 in --listen picks a free port, written to --port-file once listening.
"""

import argparse
import asyncio
import os
import time


async def pump(reader, writer, delay):
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass

    sender = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            await queue.put((time.monotonic() + delay, data))
    except OSError:
        pass
    await queue.put((0, None))
    try:
        await sender
    except OSError:
        pass


async def serve(args):
    to_host, to_port = args.to.rsplit(":", 1)
    listen_host, listen_port = args.listen.rsplit(":", 1)
    one_way = args.rtt_ms / 2000.0

    async def handle(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(to_host, int(to_port))
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, one_way),
                             pump(server_reader, client_writer, one_way))
        for w in (client_writer, server_writer):
            w.close()

    server = await asyncio.start_server(handle, listen_host, int(listen_port))
    port = server.sockets[0].getsockname()[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    async with server:
        await server.serve_forever()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", required=True)
    parser.add_argument("--to", required=True)
    parser.add_argument("--rtt-ms", type=float, default=20.0)
    parser.add_argument("--port-file")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
