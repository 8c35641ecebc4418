'use strict';
// Runs a private copy of the real server binary on a free loopback port,
// beside its own configuration file in a temporary folder.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');

const REPO = path.resolve(__dirname, '..', '..', '..');

// The binary named by G_QUORVALEN_BINARY, else the newest build in the
// repository's build folders.
function server_binary() {
  const named = process.env.G_QUORVALEN_BINARY;
  if (named) return named;
  let best = null;
  for (const d of fs.readdirSync(REPO)) {
    if (!d.startsWith('build')) continue;
    for (const candidate of [path.join(REPO, d, 'g_quorvalen'), path.join(REPO, d, 'release', 'g_quorvalen')]) {
      try {
        const st = fs.statSync(candidate);
        if (st.isFile() && (!best || st.mtimeMs > best.mtime)) best = { file: candidate, mtime: st.mtimeMs };
      } catch (e) { /* not built there */ }
    }
  }
  if (!best) throw new Error('no g_quorvalen binary: build it or set G_QUORVALEN_BINARY');
  return best.file;
}

function free_port() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const port = s.address().port;
      s.close(() => resolve(port));
    });
  });
}

function get_status(port, url) {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: url, timeout: 1000 }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', () => resolve(0));
    req.on('timeout', () => { req.destroy(); resolve(0); });
  });
}

class server_process {
  // root: the folder to serve; extra: configuration lines added to the
  // file, and files (name: text) written beside it first.
  async start(root, extra = '', files = {}) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'g_quorvalen_browser_'));
    this.port = await free_port();
    const binary = path.join(this.dir, 'g_quorvalen');
    try {
      fs.linkSync(server_binary(), binary);
    } catch (e) {
      fs.copyFileSync(server_binary(), binary);
      fs.chmodSync(binary, 0o755);
    }
    for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(this.dir, name), text);
    fs.writeFileSync(path.join(this.dir, 'quorvalen.ini'),
      `root=${root}\nport=${this.port}\naddr=127.0.0.1\nlist_directories=1\n${extra}`);
    this.out = path.join(this.dir, 'stdout');
    this.err = path.join(this.dir, 'stderr');
    this.child = spawn('python3', [path.join(__dirname, 'pty_run.py'), this.out, this.err, binary],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline) {
      if (await get_status(this.port, '/quorvalen/theme.css') === 200) return this;
      if (this.child.exitCode !== null) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    const log = fs.existsSync(this.out) ? fs.readFileSync(this.out, 'utf8') : '';
    await this.stop();
    throw new Error('the server did not answer on port ' + this.port + '\n' + log);
  }

  url(p) { return `http://127.0.0.1:${this.port}${p}`; }

  // Ends the server (the helper sends SIGTERM when its input closes) and
  // removes its folder.
  async stop() {
    if (this.child) {
      this.child.stdin.end();
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 8000);
      await this.exited;
      clearTimeout(timer);
      this.child = null;
    }
    if (this.dir) fs.rmSync(this.dir, { recursive: true, force: true });
    this.dir = null;
  }
}

// A users file line for `name` with `password`, made by the server binary.
function hash_password(name, password) {
  const { spawnSync } = require('node:child_process');
  const r = spawnSync(server_binary(), ['--hash-password', name], { input: password + '\n' });
  if (r.status !== 0) throw new Error('--hash-password failed: ' + r.stderr);
  return r.stdout.toString();
}

module.exports = { server_process, free_port, hash_password };
