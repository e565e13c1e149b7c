#pragma once
// The script of a link's page: it fetches the sealed header and parts from the page's own
// address and opens them in the browser with the key from the address's "#k=" fragment,
// which no request carries. The page sets, before it: halvoParts (the count), halvoHeader
// and halvoPart (the paths after the page's own), and halvoHeaderText (the header comes as
// base64url text rather than bytes). Drop's and Cloud's files share this format.

namespace halvo::services {

// The header and each part are fetched, checked and opened with the key of the fragment as
// the Mac seals them (HKDF-SHA256 keys, AES-256-GCM with each part's place and the last-part
// flag bound in), then offered under the file's own name.
inline constexpr const char* kLinkOpenerScript = R"JS(const halvoOpened = (async () => {
  const state = document.getElementById("state"), save = document.getElementById("save");
  const say = (text) => { state.textContent = text; return false; };
  const bytes = (text) => Uint8Array.from(atob(text.replace(/-/g, "+").replace(/_/g, "/").padEnd(Math.ceil(text.length / 4) * 4, "=")), (c) => c.charCodeAt(0));
  const join = (...parts) => { const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0)); let at = 0; for (const p of parts) { out.set(p, at); at += p.length; } return out; };
  const prefixed = (b) => { const out = new Uint8Array(4 + b.length); new DataView(out.buffer).setUint32(0, b.length); out.set(b, 4); return out; };
  const label = (text) => prefixed(new TextEncoder().encode(text));
  const be64 = (n) => { const out = new Uint8Array(8); new DataView(out.buffer).setBigUint64(0, BigInt(n)); return out; };
  const found = /^#k=([A-Za-z0-9_-]{43})$/.exec(location.hash);
  if (!found) return say("This link has no key: copy the whole link, with its #k= part, and open it again.");
  const base = location.pathname.replace(/\/$/, "");
  const asked = await fetch(base + halvoHeader);
  if (!asked.ok) return say("The file could not be fetched (the server answered " + asked.status + ").");
  const header = halvoHeaderText ? bytes((await asked.text()).trim()) : new Uint8Array(await asked.arrayBuffer());
  if (header.length < 317 || header.length > 2877 || header.length % 256 !== 61 || header[0] !== 1)
    return say("This file is sealed in a way this page can't open.");
  const fileId = header.slice(1, 17), keyCheck = header.slice(17, 33);
  const secret = await crypto.subtle.importKey("raw", bytes(found[1]), "HKDF", false, ["deriveBits"]);
  const derive = async (name, length) =>
    new Uint8Array(await crypto.subtle.deriveBits({ name: "HKDF", hash: "SHA-256", salt: fileId, info: label(name) }, secret, length * 8));
  const check = await derive("halvo-drop/v1/key-check", 16);
  if (check.some((b, i) => b !== keyCheck[i])) return say("The key in this link is not this file's: copy the whole link again.");
  const aes = async (name) => crypto.subtle.importKey("raw", await derive(name, 32), "AES-GCM", false, ["decrypt"]);
  const headerKey = await aes("halvo-drop/v1/header"), partKey = await aes("halvo-drop/v1/chunk");
  let meta;
  try {
    const plain = new Uint8Array(await crypto.subtle.decrypt(
        { name: "AES-GCM", iv: header.slice(33, 45), additionalData: join(label("halvo-drop/v1/header"), [1], prefixed(fileId), keyCheck) },
        headerKey, header.slice(45)));
    const length = new DataView(plain.buffer).getUint32(0);
    meta = JSON.parse(new TextDecoder().decode(plain.slice(4, 4 + length)));
  } catch (e) {
    return say("This file's header was changed after it was sealed; it is not opened.");
  }
  const opened = [];
  for (let i = 0; i < halvoParts; ++i) {
    state.textContent = "Opening " + meta.name + ": part " + (i + 1) + " of " + halvoParts + "…";
    const part = await fetch(base + halvoPart + i);
    if (!part.ok) return say("Part " + (i + 1) + " could not be fetched (the server answered " + part.status + ").");
    const sealed = new Uint8Array(await part.arrayBuffer());
    try {
      opened.push(new Uint8Array(await crypto.subtle.decrypt(
          { name: "AES-GCM", iv: sealed.slice(0, 12), additionalData: join(label("halvo-drop/v1/chunk"), [1], prefixed(fileId), be64(i), [i === halvoParts - 1 ? 1 : 0]) },
          partKey, sealed.slice(12))));
    } catch (e) {
      return say("Part " + (i + 1) + " was changed after it was sealed; the file is not opened.");
    }
  }
  let file = new Blob(opened, { type: meta.type || "application/octet-stream" });
  if (meta.packing === "deflate-raw")
    file = await new Response(file.stream().pipeThrough(new DecompressionStream("deflate-raw"))).blob();
  save.href = URL.createObjectURL(file);
  save.download = meta.name;
  save.textContent = "Save " + meta.name;
  save.hidden = false;
  say(meta.name + ", " + file.size + " bytes, opened on this computer.");
  return true;
})();
)JS";

}  // namespace halvo::services
