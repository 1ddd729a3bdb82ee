#!/usr/bin/env python3
"""Every function and variable the public headers declare for a C or C++
host on a Mac is in the dylib's export table: a declaration without an
export compiles in the host and fails only at its link (or, bound lazily,
at the first call).

usage: check_header_exports.py CLANG INCLUDE_DIR EXPORTS TARGET...
"""
import json
import os
import subprocess
import sys
import tempfile

HEADERS = ["orvane/orvane.h", "orvane/QJMoveApplication.h", "orvane/objects.h"]
LANGUAGES = [("c", "-std=c11"), ("c++", "-std=c++17"), ("objective-c", "-std=c11")]


def declared(clang, include_dir, target, language, standard):
    with tempfile.NamedTemporaryFile("w", suffix=".h", delete=False) as host:
        host.write("".join('#include "%s"\n' % h for h in HEADERS))
    try:
        out = subprocess.run(
            [clang, "--target=" + target, "-x", language, standard, "-nostdlibinc", "-fsyntax-only", "-I", include_dir,
             "-Xclang", "-ast-dump=json", host.name],
            check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(host.name)
    # Only the headers and the compiler's own stddef.h are read, so every
    # declaration that is not the compiler's implicit one is the headers'.
    names = set()

    def walk(node):
        kind = node.get("kind")
        internal = node.get("storageClass") == "static" and kind != "CXXMethodDecl"
        if (kind in ("FunctionDecl", "CXXMethodDecl", "VarDecl") and "mangledName" in node
                and not node.get("isImplicit") and not internal and not node.get("inline")):
            names.add(node["mangledName"])
        for child in node.get("inner", []):
            walk(child)

    walk(json.loads(out))
    return names


def main():
    clang, include_dir, exports_file, targets = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3], sys.argv[4:]
    with open(exports_file) as f:
        exports = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    failed = False
    for target in targets:
        for language, standard in LANGUAGES:
            names = declared(clang, include_dir, target, language, standard)
            missing = sorted(names - exports)
            if not names:
                print("FAIL %s %s: no declarations found" % (target, language))
                failed = True
            elif missing:
                print("FAIL %s %s: declared for hosts, not exported: %s" % (target, language, " ".join(missing)))
                failed = True
            else:
                print("ok   %s %s: %d declarations, all exported" % (target, language, len(names)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
