// Before the module's own script: the WebAssembly inside the page is compiled
// from its bytes. The runtime would first fetch its data: address, which a
// Content-Security-Policy with default-src 'none' refuses, with an error in
// the console of every visitor, before it falls back to the bytes.
Module['instantiateWasm'] = (imports, receive) => {
  WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports)
      .then((result) => receive(result.instance), abort);
  return {};
};
