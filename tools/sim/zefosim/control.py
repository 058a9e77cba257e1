"""Control channel: switch faults and read device state while the LAN runs.

A Unix stream socket; each request is one JSON object on a line, each
answer one JSON object on a line ({"ok": true, ...} or {"ok": false,
"error": text}). Requests:
  {"cmd": "ping"}
  {"cmd": "devices"}                                  -> "devices": [...]
  {"cmd": "fault", "device": KEY, "fault": NAME, "value": V}   (V null: off)
  {"cmd": "server_fault", "fault": NAME, "value": V}
  {"cmd": "set", "device": KEY, "field": NAME, "value": V}     (wire fields)
  {"cmd": "reboot", "device": KEY}                    (power cycle, old build)
KEY is a device's name, MAC, address or 1-based number. asyncio thread.
"""

import asyncio
import json

from .scenario import DEVICE_FAULTS, JSON_KEYS, SERVER_FAULTS


class ControlError(Exception):
    pass


class Control:
    def __init__(self, ctx, path):
        self.ctx = ctx
        self.path = path
        self._server = None

    async def start(self):
        self._server = await asyncio.start_unix_server(self._serve, path=self.path)

    def stop(self):
        if self._server is not None:
            self._server.close()

    async def _serve(self, reader, writer):
        try:
            while True:
                line = await reader.readline()
                if not line:
                    break
                try:
                    answer = await self.handle(json.loads(line))
                    answer["ok"] = True
                except (ControlError, ValueError, KeyError, TypeError) as exc:
                    answer = {"ok": False, "error": str(exc)}
                writer.write((json.dumps(answer) + "\n").encode())
                await writer.drain()
        except ConnectionError:
            pass
        finally:
            writer.close()

    def _device(self, key):
        key = str(key)
        for dev in self.ctx.devices:
            if key in (dev.name, dev.mac, dev.ip, str(dev.config.number)):
                return dev
        raise ControlError("no device %r" % key)

    async def handle(self, req):
        cmd = req.get("cmd")
        rec = self.ctx.recorder
        if cmd == "ping":
            return {}
        if cmd == "devices":
            return {"devices": [d.describe() for d in self.ctx.devices]}
        if cmd == "fault":
            dev = self._device(req["device"])
            if req["fault"] not in DEVICE_FAULTS:
                raise ControlError("unknown device fault %r" % req["fault"])
            value = req.get("value", True)
            dev.set_fault(req["fault"], value)
            rec.event("fault_set", target=dev.name, fault=req["fault"], value=value)
            return {"device": dev.describe()}
        if cmd == "server_fault":
            if req["fault"] not in SERVER_FAULTS:
                raise ControlError("unknown server fault %r" % req["fault"])
            value = req.get("value", True)
            await self.ctx.server.set_fault(req["fault"], value)
            rec.event("fault_set", target="server", fault=req["fault"], value=value)
            return {"server_faults": self.ctx.server.faults}
        if cmd == "set":
            dev = self._device(req["device"])
            if req["field"] not in JSON_KEYS or req["field"] == "mac":
                raise ControlError("field must be one of the document's entries except mac")
            dev.fields[req["field"]] = req["value"]
            rec.event("field_set", target=dev.name, field=req["field"], value=req["value"])
            return {"device": dev.describe()}
        if cmd == "reboot":
            dev = self._device(req["device"])
            if dev.state != "up":
                raise ControlError("%s is %s" % (dev.name, dev.state))
            self.ctx.spawn(dev.power_cycle())
            return {}
        raise ControlError("unknown command %r" % cmd)
