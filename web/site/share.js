// The share link: the script, deflated and in base64url, in the page address's fragment as #s=...

async function pipe(bytes, transform) {
  return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(transform)).arrayBuffer());
}

export async function linkTo(source) {
  const packed = await pipe(new TextEncoder().encode(source), new CompressionStream('deflate-raw'));
  let binary = '';
  for (let i = 0; i < packed.length; i += 0x8000) binary += String.fromCharCode(...packed.subarray(i, i + 0x8000));
  const code = btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return `${location.href.split('#')[0]}#s=${code}`;
}

// The script in a fragment such as location.hash; null when there is none,
// and an exception when the fragment is damaged.
export async function scriptIn(fragment) {
  const code = new URLSearchParams(fragment.replace(/^#/, '')).get('s');
  if (code === null) return null;
  const binary = atob(code.replace(/-/g, '+').replace(/_/g, '/'));
  const packed = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8', { fatal: true }).decode(await pipe(packed, new DecompressionStream('deflate-raw')));
}
