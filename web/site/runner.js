// Runs scripts in workers: the current one (running, or kept after its run for Watch)
// and a spare one, already loaded, so that the next run starts at once.

const WORKER_URL = new URL('worker.js', import.meta.url);
// A spare that loads beside a run slows the run down (on two cores, the spiral by half):
// the next spare starts when the run ends, or after this long for a run that goes on.
const SPARE_DELAY_MS = 500;

export class Runner {
  // on: {ready(), failed(message), progress(message), done(message), crashed(message), frame(message)}
  constructor(on) {
    this.on = on;
    this.current = null;
    this.spare = this.spawn();
  }

  spawn() {
    const worker = new Worker(WORKER_URL);
    worker.onmessage = ({ data }) => {
      if (data.type === 'ready' || data.type === 'failed') {
        worker.loaded = data;
        if (this.reports(worker)) this.on[data.type](data.message);
      } else if (worker === this.current) {
        if (data.type === 'done' || data.type === 'crashed') this.restock();
        this.on[data.type](data);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      const message = event.message || 'the engine could not be started';
      if (worker === this.current) {
        this.restock();
        this.on.crashed({ message });
      } else if (this.reports(worker)) {
        this.on.failed(message);
      }
    };
    return worker;
  }

  // Whether the loading of worker is news: it is the current one, or the spare one
  // while nothing else runs.
  reports(worker) {
    return worker === this.current || (worker === this.spare && !this.current);
  }

  restock() {
    clearTimeout(this.restocking);
    this.spare ??= this.spawn();
  }

  run(name, source) {
    this.current?.terminate();
    this.current = this.spare ?? this.spawn();
    this.spare = null;
    clearTimeout(this.restocking);
    this.restocking = setTimeout(() => this.restock(), SPARE_DELAY_MS);
    if (this.current.loaded?.type === 'failed') return this.on.failed(this.current.loaded.message);
    this.current.postMessage({ type: 'run', name, source });
  }

  // Ends the current worker, whatever it does, and what it keeps for Watch.
  stop() {
    this.current?.terminate();
    this.current = null;
    this.restock();
  }

  // Starts the current worker's drawing over, for watching; round comes back with each frame.
  replay(round) {
    this.current?.postMessage({ type: 'replay', round });
  }

  advance(round, steps) {
    this.current?.postMessage({ type: 'advance', round, steps });
  }
}
