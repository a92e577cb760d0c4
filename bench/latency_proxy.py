#!/usr/bin/env python3
"""A TCP proxy that holds every piece of data for a given time in each direction, so that every
request through it costs a round trip of twice that time, as a distant server does.
Usage: latency_proxy.py LISTEN_PORT TARGET_PORT ONE_WAY_MS (on 127.0.0.1)."""
import asyncio
import sys

listen_port, target_port, one_way = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]) / 1000.0


async def pipe(reader, writer):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def take():
        while True:
            data = await reader.read(65536)
            await queue.put((loop.time() + one_way, data))
            if not data:
                return

    async def give():
        while True:
            due, data = await queue.get()
            delay = due - loop.time()
            if delay > 0:
                await asyncio.sleep(delay)
            if not data:
                try:
                    writer.write_eof()
                except OSError:
                    pass
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(take(), give())
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def serve(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pipe(client_reader, server_writer), pipe(server_reader, client_writer))


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", listen_port, backlog=1024)
    async with server:
        await server.serve_forever()


asyncio.run(main())
