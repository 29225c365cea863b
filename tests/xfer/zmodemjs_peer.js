#!/usr/bin/env node
// zmodem.js (the npm package) as a test partner on stdin and stdout:
//   zmodemjs_peer.js receive DIR      store the files of one batch in DIR
//   zmodemjs_peer.js send FILE...     send the files as one batch
// It waits for the other side to start (ZRQINIT from a sender, ZRINIT from
// a receiver), as a terminal that runs it would, and ends with status 0
// once the session has ended, 1 on an error or after 60 s.
"use strict";
const fs = require("fs");
const path = require("path");
const Zmodem = require("zmodem.js");

const [mode, ...args] = process.argv.slice(2);
const fail = (why) => {
  process.stderr.write(`zmodemjs_peer: ${why}\n`);
  process.exit(1);
};
setTimeout(() => fail("no end within 60 s"), 60000).unref();

function end() {
  // What is still queued for the line goes before the exit.
  process.stdout.write("", () => process.exit(0));
}

async function sendAll(session, files) {
  for (let i = 0; i < files.length; i++) {
    const data = fs.readFileSync(files[i]);
    const xfer = await session.send_offer({
      name: path.basename(files[i]),
      size: data.length,
      mtime: fs.statSync(files[i]).mtime,
      files_remaining: files.length - i,
    });
    if (!xfer) continue;  // skipped
    for (let at = 0; at < data.length; at += 8192) xfer.send(data.subarray(at, at + 8192));
    await xfer.end();
  }
  await session.close();
  end();
}

function receiveAll(session, dir) {
  session.on("offer", (offer) => {
    const name = offer.get_details().name;
    offer.accept().then((payloads) => {
      const parts = (payloads || offer.get_payloads()).map((p) => Buffer.from(p));
      fs.writeFileSync(path.join(dir, name), Buffer.concat(parts));
      process.stderr.write(`zmodemjs_peer: received ${name}\n`);
    });
  });
  session.on("session_end", end);
  session.start();
}

const sentry = new Zmodem.Sentry({
  to_terminal() {},
  sender(octets) { process.stdout.write(Buffer.from(octets)); },
  on_retract() {},
  on_detect(detection) {
    const session = detection.confirm();
    if (mode === "send") {
      if (session.type !== "send") fail("the other side is no receiver");
      sendAll(session, args).catch((e) => fail(e.message || String(e)));
    } else {
      if (session.type !== "receive") fail("the other side is no sender");
      receiveAll(session, args[0]);
    }
  },
});
process.stdin.on("data", (chunk) => {
  try {
    sentry.consume(Array.from(chunk));
  } catch (e) {
    fail(e.message || String(e));
  }
});
process.stdin.on("end", () => fail("the line ended"));
