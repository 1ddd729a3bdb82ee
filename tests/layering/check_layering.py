#!/usr/bin/env python3
"""The logic's layering, checked.

usage: check_layering.py SOURCE_DIR OBJECT_FILE...

1. Every file of the logic (orvane/, relocation/) includes only the C++
   standard library (<...>) and, in quotes, the seam (platform/*.h, never
   platform/standin/ or platform/macos/), the public headers
   (include/orvane/*.h) and the logic's own headers; each quoted name must
   exist under the source folder, so no other folder can answer to it.
2. No object file of the logic needs the typeinfo or vtable of a type that
   is not the standard library's: a seam type with either could not be
   supplied by a bridge over real platform objects.
"""
import os
import re
import subprocess
import sys

# The headers of the C++ standard library (C++20), the C library's among
# them in their <cname> form.
STANDARD = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes climits
clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint
cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution filesystem format forward_list fstream
functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map memory
memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore
set shared_mutex source_location span sstream stack stdexcept stop_token streambuf string string_view syncstream
system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
version
""".split())

LOGIC_FOLDERS = ("orvane", "relocation")
QUOTED = re.compile(r"^(platform/[A-Za-z0-9_]+\.h|include/orvane/[A-Za-z0-9_]+\.h|orvane/[A-Za-z0-9_]+\.h"
                    r"|relocation/[A-Za-z0-9_]+\.h)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Imported typeinfo and vtables; the standard library's own are allowed.
RTTI = re.compile(r"^(typeinfo for|typeinfo name for|vtable for|VTT for|construction vtable for) (.*)$")
STANDARD_TYPES = ("std::", "__cxxabiv1::", "__gnu_cxx::")


def include_faults(src):
    faults = []
    for folder in LOGIC_FOLDERS:
        for name in sorted(os.listdir(os.path.join(src, folder))):
            if not name.endswith((".h", ".cc")):
                continue
            rel = f"{folder}/{name}"
            with open(os.path.join(src, rel), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, header = m.groups()
                    where = f"{rel}:{number}: {line.strip()}"
                    if kind == "<":
                        if header not in STANDARD:
                            faults.append(f"{where}: not the C++ standard library")
                    elif not QUOTED.match(header):
                        faults.append(f"{where}: neither the seam nor the logic's own headers")
                    elif not os.path.isfile(os.path.join(src, header)):
                        faults.append(f"{where}: no such file under the source folder")
    return faults


def object_faults(objects):
    faults = []
    for obj in objects:
        out = subprocess.run(["nm", "-C", "-u", obj], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            symbol = line.split(None, 1)[-1].strip() if line.strip() else ""
            m = RTTI.match(symbol)
            if m and not m.group(2).startswith(STANDARD_TYPES):
                faults.append(f"{os.path.basename(obj)} imports {symbol}")
    return faults


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    src, objects = sys.argv[1], sys.argv[2:]
    faults = include_faults(src) + object_faults(objects)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"the logic includes only the standard library and the seam; {len(objects)} object files import no "
          "typeinfo or vtable")
    return 0


if __name__ == "__main__":
    sys.exit(main())
