#!/usr/bin/env python3
"""Writes the Content-Security-Policy header that lets the page run, from the
page itself: its inline script and style by their hashes, WebAssembly, and
its icon (a data: address); nothing else.

    content_policy.py PAGE HEADER_FILE
"""

import base64
import hashlib
import re
import sys


def source_hash(page, element):
    found = re.findall(rf"<{element}>(.*?)</{element}>", page, re.DOTALL)
    if len(found) != 1:
        sys.exit(f"content_policy.py: {len(found)} inline {element} elements, not one")
    digest = hashlib.sha256(found[0].encode()).digest()
    return "'sha256-" + base64.b64encode(digest).decode() + "'"


def main():
    page_path, header_path = sys.argv[1:]
    with open(page_path, encoding="utf-8") as file:
        page = file.read()
    policy = (f"default-src 'none'; script-src {source_hash(page, 'script')} 'wasm-unsafe-eval'; "
              f"style-src {source_hash(page, 'style')}; img-src data:")
    with open(header_path, "w", encoding="utf-8") as file:
        file.write(f"Content-Security-Policy: {policy}\n")


if __name__ == "__main__":
    main()
