#!/usr/bin/env node
// Serves one folder on 127.0.0.1, for trying the playground page and for its tests:
//   node web/serve.js DIR [--port N]
// Port 8080 (or N) or the next free one; --port 0 takes any free port.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.wasm': 'application/wasm',
  '.lua': 'text/plain; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
};

function usage(message) {
  if (message) console.error(`serve.js: ${message}`);
  console.error('usage: node web/serve.js DIR [--port N]');
  process.exit(2);
}

function parseArguments(args) {
  let dir = null;
  let port = 8080;
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--port') {
      port = Number(args[++i]);
      if (!Number.isInteger(port) || port < 0 || port > 65535) usage('--port needs a number from 0 to 65535');
    } else if (dir === null && !args[i].startsWith('--')) {
      dir = args[i];
    } else {
      usage(`unexpected argument: ${args[i]}`);
    }
  }
  if (dir === null) usage();
  return { dir, port };
}

function send(res, status, text, headers = {}) {
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', ...headers });
  res.end(`${text}\n`);
}

// Maps a request path to a file inside root (resolved through links), or null
// when it would leave root.
async function resolveFile(root, pathname) {
  const wanted = path.resolve(root, `.${pathname}`);
  const real = await fs.promises.realpath(wanted);
  const inside = path.relative(root, real);
  if (inside === '..' || inside.startsWith(`..${path.sep}`) || path.isAbsolute(inside)) return null;
  return real;
}

async function handle(root, req, res) {
  if (req.method !== 'GET' && req.method !== 'HEAD') return send(res, 405, 'Method not allowed', { Allow: 'GET, HEAD' });
  let pathname;
  try {
    pathname = decodeURIComponent(new URL(req.url, 'http://host').pathname);
  } catch {
    return send(res, 400, 'Bad request');
  }
  if (pathname.includes('\0')) return send(res, 400, 'Bad request');

  let file;
  let stat;
  try {
    file = await resolveFile(root, pathname);
    if (file === null) return send(res, 403, 'Forbidden');
    stat = await fs.promises.stat(file);
    if (stat.isDirectory()) {
      // A folder's page needs the slash, or its relative links would point one level up.
      if (!pathname.endsWith('/')) return send(res, 301, 'Moved', { Location: `${req.url.split('?')[0]}/` });
      file = path.join(file, 'index.html');
      stat = await fs.promises.stat(file);
    }
  } catch {
    return send(res, 404, 'Not found');
  }
  if (!stat.isFile()) return send(res, 404, 'Not found');

  const etag = `"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}"`;
  const headers = {
    'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
    'Cache-Control': 'no-cache',
    ETag: etag,
    'Last-Modified': stat.mtime.toUTCString(),
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'X-Content-Type-Options': 'nosniff',
  };
  if (req.headers['if-none-match'] === etag) {
    res.writeHead(304, headers);
    return res.end();
  }
  res.writeHead(200, { ...headers, 'Content-Length': stat.size });
  if (req.method === 'HEAD') return res.end();
  fs.createReadStream(file)
    .on('error', () => res.destroy())
    .pipe(res);
}

function listen(server, port, triesLeft) {
  return new Promise((resolve, reject) => {
    const onError = (error) => {
      server.off('listening', onListening);
      if (error.code === 'EADDRINUSE' && port !== 0 && triesLeft > 1 && port < 65535) {
        resolve(listen(server, port + 1, triesLeft - 1));
      } else {
        reject(error);
      }
    };
    const onListening = () => {
      server.off('error', onError);
      resolve(server.address().port);
    };
    server.once('error', onError);
    server.once('listening', onListening);
    server.listen(port, '127.0.0.1');
  });
}

async function main() {
  const { dir, port } = parseArguments(process.argv.slice(2));
  let root;
  try {
    root = await fs.promises.realpath(dir);
    if (!(await fs.promises.stat(root)).isDirectory()) throw new Error('not a folder');
  } catch {
    usage(`cannot serve ${dir}: not a folder`);
  }

  const server = http.createServer((req, res) => {
    handle(root, req, res).catch(() => {
      if (!res.headersSent) send(res, 500, 'Internal error');
      else res.destroy();
    });
  });
  let chosen;
  try {
    chosen = await listen(server, port, 100);
  } catch (error) {
    console.error(`serve.js: cannot listen on 127.0.0.1: ${error.message}`);
    process.exit(1);
  }
  console.log(`Zarkel is at http://127.0.0.1:${chosen}/`);

  const stop = () => {
    server.close(() => process.exit(0));
    server.closeAllConnections?.();
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

main();
